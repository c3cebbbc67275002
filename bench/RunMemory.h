#pragma once

class Task;

// What the run benchmarks share: one backup run of a task to its end, and the
// kernel's high-water mark of this process's resident memory.
namespace RunMemory {

// Runs the task once, to its end; true when it ended "OK" (else says why on stderr).
bool runTask(Task &task);

// The high-water mark starts again from what the process holds now.
void resetPeakMemory();
// In MiB; negative when it cannot be read.
double peakMemoryMiB();

} // namespace RunMemory

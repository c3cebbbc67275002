#pragma once

class LocalStorage;

// One local storage per test program, started on first use and stopped with the application.
// Callers still check isRunning(): a program that cannot start it must fail, not skip.
LocalStorage &sharedLocalStorage();

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<!-- The English wording of the messages whose keys are used as formats: where
     each argument goes. Messages without arguments need no entry. -->
<context>
    <name>norvi</name>
    <message>
        <source>Analysing</source>
        <translation>Analysing %1</translation>
    </message>
    <message>
        <source>The file doesn&apos;t exist any more and will not be saved</source>
        <translation>The file %1 doesn&apos;t exist any more and will not be saved</translation>
    </message>
    <message>
        <source>You don&apos;t have read rights for the file so it will not be saved</source>
        <translation>You don&apos;t have read rights for the file %1 so it will not be saved</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Checking %1</translation>
    </message>
    <message>
        <source>Uploading</source>
        <translation>Uploading %1</translation>
    </message>
    <message>
        <source>Successfully saved</source>
        <translation>%1 successfully saved (%2)</translation>
    </message>
    <message>
        <source>Error during upload</source>
        <translation>Error during upload of %1</translation>
    </message>
    <message>
        <source>File deleted when syncing</source>
        <translation>File %1 deleted when syncing</translation>
    </message>
    <message>
        <source>Deleting</source>
        <translation>Deleting %1</translation>
    </message>
    <message>
        <source>End task</source>
        <translation>End task %1</translation>
    </message>
    <message>
        <source>Report of task</source>
        <translation>Report of task %1</translation>
    </message>
    <message>
        <source>Last backup</source>
        <translation>Last backup: %1, %2 at %3</translation>
    </message>
    <message>
        <source>Stop the task</source>
        <translation>Stop the task %1</translation>
    </message>
    <message>
        <source>Task in progress</source>
        <translation>%1: backup in progress</translation>
    </message>
    <message>
        <source>Your computer will automatically shutdown in seconds.</source>
        <translation>Your computer will automatically shut down in %1 seconds.</translation>
    </message>
    <message>
        <source>Your computer will automatically shutdown in second.</source>
        <translation>Your computer will automatically shut down in %1 second.</translation>
    </message>
    <message>
        <source>Version available</source>
        <translation>norvi Backup %1 is available</translation>
    </message>
    <message>
        <source>Backup did not complete</source>
        <translation>The backup of %1 did not complete</translation>
    </message>
    <message>
        <source>PublicFolder</source>
        <translation>Public folder</translation>
    </message>
    <message>
        <source>DocumentsFolder</source>
        <translation>Documents</translation>
    </message>
    <message>
        <source>MusicFolder</source>
        <translation>Music</translation>
    </message>
    <message>
        <source>PhotosFolder</source>
        <translation>Photos</translation>
    </message>
    <message>
        <source>VideosFolder</source>
        <translation>Videos</translation>
    </message>
    <message>
        <source>Restoring</source>
        <translation>Restoring %1</translation>
    </message>
    <message>
        <source>Restore succeeded</source>
        <translation>Restore succeeded: %1</translation>
    </message>
    <message>
        <source>Restore failed</source>
        <translation>Restore failed: %1</translation>
    </message>
    <message>
        <source>Delete succeeded</source>
        <translation>Delete succeeded: %1</translation>
    </message>
    <message>
        <source>Delete failed</source>
        <translation>Delete failed: %1</translation>
    </message>
</context>
</TS>

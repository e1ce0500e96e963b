#pragma once
// File operations on members of a database's file set: the single-file copy that
// renames, copies and the blob store's recovery share, and the replacement of a
// live file by a rebuilt one through a backup name.
#include <functional>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "win32/win32.h"

// Copies one file; 1 on success, 0 on failure with the system's last error
// telling why. Where the system kind is 1 the copy is made by hand in blocks of
// 4096 bytes (contents only; a failed copy deletes the destination), otherwise
// by the system's CopyFile.
BOOL CopyDatabaseFile(const char* source, const char* destination, BOOL failIfExists);

// Replaces `liveFile` by `newFile`. The live file is first moved aside to its
// backup name (".mv#" for number -1, the definition file; ".mv<number>" for the
// data file of a table), the new file is moved to the live name and the backup
// is deleted; when the move-in fails the backup is moved back. A live file that
// an interrupted replacement left under its backup name is taken from there.
// 0 or the mapped last error. `afterMove`, when given, runs after each of the
// two moves that succeed (live file aside, new file in).
int ReplaceFileWithBackup(const char* newFile, const char* liveFile, int number,
                          const std::function<void()>& afterMove = {});

// The backup name of a live file for a replacement number.
CBedrockPath BackupNameFor(const char* liveFile, int number);

// The path with its extension replaced: another member of the same file set.
CBedrockPath DbfSiblingPath(const CBedrockPath& path, const char* extension);

// Whether a file (not a folder) exists at the path.
bool DbfFileExists(const char* path);

// The extensions of the files that renaming and copying a database carry
// over, in their order; the lock registry and the markers are not among them.
std::vector<const char*> CarriedFileExtensions();

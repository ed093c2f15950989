// The few file operations the writers need beyond standard C: they differ between POSIX and
// Windows, so each system has a file of its own. Paths are UTF-8 here; on Windows they become the
// system's wide paths inside these calls and nowhere else.
#pragma once

#include <cstddef>
#include <cstdio>

namespace qh::platform {

// fopen by a UTF-8 path; an 'x' in the mode creates the file only if it does not exist yet
// (errno EEXIST otherwise), an 'e' keeps it from programs this one starts.
FILE* OpenFile(const char* pszPath, const char* pszMode);
// False when the name is certainly free (nothing there, not even a dangling link); true when
// something is there or the system cannot tell.
bool PathExists(const char* pszPath);
// Deletes a file; false with errno set when it cannot.
bool RemoveFile(const char* pszPath);

// True when the stream writes to a regular file on disk (not a device or pipe).
bool IsRegularFile(FILE* f);
// Size of the file behind the stream, or -1.
long long FileSize(FILE* f);
// Drops what the stream holds in its buffer unwritten.
void DiscardBuffered(FILE* f);
// Writes n bytes at the byte offset without moving the stream's position (flushed first by the
// caller); true when all of them were written.
bool WriteAt(FILE* f, const void* p, std::size_t n, long long nOffset);
// Reads n bytes at the byte offset of a file opened for reading (as well); true when all of them
// were read.
bool ReadAt(FILE* f, void* p, std::size_t n, long long nOffset);
// Cuts the file to nSize bytes.
bool Truncate(FILE* f, long long nSize);

// Durability against a power cut. Until one of these returns, what was written may sit in the
// system's cache only, and a cut may keep any part of it, in any order.
// Waits until what reached the system through f (flushed by the caller) is on the disk with
// what reading it back needs (its size). True as well for a target that has no disk to wait for
// (a pipe, a device); false with errno set when the disk reported a failure.
bool SyncData(FILE* f);
// The same for the file at pszPath, written through streams of its own (one already closed).
bool SyncFileAt(const char* pszPath);
// Waits until the name of the file at pszPath, created lately, is on the disk: without it a
// cut may leave the folder without the file. False with errno set only when the disk reported
// a failure; a folder that cannot be opened or synced at all has nothing this program can do.
bool SyncFolderOf(const char* pszPath);

}  // namespace qh::platform

#pragma once

// The controller's messages as the tests expect them, read from the controller's own table of
// codes and its pieces, so that a test reads as the message it checks. The texts themselves are
// checked word for word once, in the controller's tests of its messages.

#include "Codes.h"
#include "Messages.h"
#include "platform/Handle.h"

#include <cerrno>
#include <string>

namespace expected {

// The message of `code` as the table holds it, the file name put in where it quotes one.
inline std::string messageOf(pipe_errors::Code code, const std::string& file = {}) {
    return messages::messageFor(code, file);
}

inline const std::string writeFailed = messageOf(pipe_errors::writeToChild);
inline const std::string transferCancelled = messageOf(pipe_errors::transferCancelled);
inline const std::string executableNotFound = messageOf(pipe_errors::executableNotFound);
inline const std::string processNotCreated = messageOf(pipe_errors::processNotCreated);
inline const std::string noFileChosen = messageOf(pipe_errors::noInputFileChosen);

inline std::string fileMissing(const std::string& file) {
    return messageOf(pipe_errors::inputFileMissing, file);
}

inline std::string readFailed(const std::string& file) {
    return messageOf(pipe_errors::inputFileNotRead, file);
}

// What -2 adds: the name as given, and where the search path holds a program of that name.
inline std::string notFound(const std::string& name) {
    return messages::programNotFoundText(name, "");
}
inline std::string meant(const std::string& path) {
    const std::string name = "x";
    return messages::programNotFoundText(name, path).substr(notFound(name).size());
}

// What a path names when it is no file to read or to run.
inline std::string notAFile(platform::FileKind kind) {
    return messages::notAFileText({kind, {}});
}
inline const std::string folder = notAFile(platform::FileKind::directory);
inline const std::string fifo = notAFile(platform::FileKind::fifo);
inline const std::string device = notAFile(platform::FileKind::device);
inline const std::string socket = notAFile(platform::FileKind::socket);
inline const std::string locked = messages::lockedText;
inline const std::string alreadyStarted = messages::alreadyStartedText;

// What a message adds to tell the system's cause: its text as a sentence.
inline std::string cause(int number) {
    return " " + platform::systemText(number) + ".";
}

#ifndef _WIN32
// The system's causes that a user meets, as the messages tell them on POSIX.
inline const std::string noPermission = cause(EACCES);
inline const std::string noSuchFile = cause(ENOENT);
inline const std::string symlinkLoop = cause(ELOOP);
inline const std::string programBusy = cause(ETXTBSY);
inline const std::string ioError = cause(EIO);
inline const std::string tooManyOpenFiles = cause(EMFILE);
inline const std::string pipeClosed = cause(EPIPE);
inline const std::string argumentsTooLong = cause(E2BIG);
inline const std::string notPermitted = cause(EPERM);
#endif

// Why closing a handle that is not open fails.
#ifdef _WIN32
inline constexpr int badHandle = 6; // ERROR_INVALID_HANDLE
#else
inline constexpr int badHandle = EBADF;
#endif

inline std::string notOpened(const std::string& file, const std::string& why) {
    return messageOf(pipe_errors::inputFileNotOpened, file) + why;
}

inline std::string openFailed(const std::string& file, int why) {
    return notOpened(file, cause(why));
}

// What a failed or cancelled send adds: how much of the total reached the child, both written
// as the messages group their digits ("1 048 576").
inline std::string sent(const std::string& bytes, const std::string& total) {
    return " Wysłano " + bytes + " z " + total + " bajtów.";
}

// What a refused send adds without a child to take it.
inline const std::string notStarted = messages::notStartedText;
inline const std::string inputClosed = messages::inputClosedText;

// What a message adds once the child has ended: its exit code, or the signal that ended it.
inline std::string exitedWith(int code) {
    return messages::endingText({platform::ChildEnd::Way::exitCode, code});
}
inline std::string killedBy(int signal, const std::string& name) {
    return " Proces zakończony sygnałem " + std::to_string(signal) + " (" + name + ").";
}

} // namespace expected

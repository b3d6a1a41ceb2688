#pragma once

// The controller tests' view of a controller's members, for what its contract does not show:
// the ends of its pipes, its handles, the command line it built, the output it keeps. The
// program has no such access, and the window's tests use none of it.

#include "Pipe_ctrls.h"

#include <chrono>
#include <optional>
#include <string>

struct pipeCtrlTestAccess {
    using Handle = platform::Handle;

    static Handle hInRead(const pipeCtrl& c) { return c.input.hInRead.native(); }
    static Handle hInWrite(const pipeCtrl& c) { return c.input.hInWrite.native(); }
    static Handle hOutRead(const pipeCtrl& c) { return c.output.hOutRead.native(); }
    static Handle hOutWrite(const pipeCtrl& c) { return c.output.hOutWrite.native(); }
    // The child's output that a read can take now: what its pipe holds, and on Windows what the
    // read end's thread has read ahead.
    static int outputWaiting(const pipeCtrl& c) {
        const std::optional<std::size_t> bytes = c.output.hOutRead.unreadBytes();
        return bytes ? static_cast<int>(*bytes) : -1;
    }
    static Handle hProcess(const pipeCtrl& c) { return c.child.process(); }
    static Handle hThread(const pipeCtrl& c) { return c.child.thread(); }
    static Handle hGroup(const pipeCtrl& c) { return c.child.group(); }
    static std::uint32_t threadId(const pipeCtrl& c) { return c.child.threadId(); }
    static const std::string& parameters(const pipeCtrl& c) { return c.parameters; }
    static std::size_t pendingBytes(const pipeCtrl& c) { return c.output.keptBytes(); }
    // The command line that start built: the path (quoted when it holds a space), one space,
    // the parameters as start left them.
    static std::string commandLine(const pipeCtrl& c) {
        return platform::commandLine(c.processPath, c.parameters);
    }

    static int setError(pipeCtrl& c, int code, std::string extra, std::string fileName = {}) {
        return c.setError(code, std::move(extra), std::move(fileName));
    }
    static int closeAll(pipeCtrl& c) { return c.closeAll(); }
    static int writeData(pipeCtrl& c, const char* buffer, std::size_t count) {
        InputWriter::Send send{0, count};
        return c.writeData(buffer, count, send);
    }

    // Gives a controller made without a capture function one later on.
    static void setCapture(pipeCtrl& c, CaptureFunc capture) { c.output.capture = capture; }
};

#pragma once

// The tests' view of the window's controller. The program has no such access.

#include "Unit1.h"

struct TForm1TestAccess {
    static pipeCtrl* controller(TForm1& window) { return window.pipe.get(); }
};

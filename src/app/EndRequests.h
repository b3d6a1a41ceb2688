#pragma once

class QWidget;

// The requests to end the program close `window` as its close button does, so that the program
// ends through its normal path (the window releases its controller) instead of dying on the
// spot: SIGTERM, SIGINT and SIGHUP, and the window system's close of `window` while a dialog
// blocks it, which Qt would otherwise drop.
void closeOnEndRequests(QWidget& window);

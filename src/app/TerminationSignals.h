#pragma once

class QWidget;

// SIGTERM, SIGINT and SIGHUP close `window` as its close button does, so that the program ends
// through its normal path (the window releases its controller) instead of dying on the spot.
void closeOnTerminationSignals(QWidget& window);

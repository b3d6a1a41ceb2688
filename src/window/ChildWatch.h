#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class pipeCtrl;

// Watches the window's child and the children of controllers already gone, so that none that
// ends stays a zombie for long.
class ChildWatch : public QObject {
  public:
    // `controller` gives the window's controller (null: none); `busy` is true while a command
    // works with it, and the controller is then left alone.
    ChildWatch(QObject* parent, std::function<pipeCtrl*()> controller, std::function<bool()> busy);

    // Looks now, and again every reapInterval while any child may still end.
    void look();

  private:
    std::function<pipeCtrl*()> controller;
    std::function<bool()> busy;
    QTimer timer;
};

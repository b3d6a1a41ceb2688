#pragma once

#include <string>
#include <vector>

// On Windows, Qt's file dialog keeps its folders and history in the registry
// (HKCU\Software\QtProject\OrganizationDefaults\FileDialog) whatever QSettings is told: the
// keys that were not there when the run began are removed when it ends, so that a run leaves
// nothing in the registry. A key that another Qt program put below them meanwhile keeps them.
// Elsewhere those settings go to a folder of the run, and there is nothing to remove.
class QtRegistryKeys {
  public:
    QtRegistryKeys();
    ~QtRegistryKeys();
    QtRegistryKeys(const QtRegistryKeys&) = delete;
    QtRegistryKeys& operator=(const QtRegistryKeys&) = delete;

  private:
    // Innermost first.
    std::vector<std::wstring> addedByRun;
};

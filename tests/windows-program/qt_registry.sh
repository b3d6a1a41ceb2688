# Sourced by the tests of what the program leaves in the registry: the keys of Qt's file dialog,
# the key of another Qt program beside it, and whether a key exists.
qt_key='HKCU\Software\QtProject'
file_dialog_key="$qt_key\\OrganizationDefaults\\FileDialog"
another_program_key="$qt_key\\Another Program"
exists() { wine reg query "$1" </dev/null >/dev/null 2>&1; }

#!/usr/bin/env bash
# The installer ($1, of version $2) under Wine, silently, for the current user and for all users
# side by side: each lands in its own folder with its own entry among the installed programs (HKCU
# or HKLM), whose values are read back; the uninstaller named by each entry removes its own
# installation only, and with it what the program's file dialog once kept in the registry, but
# not what another Qt program keeps there.
set -uo pipefail
setup=$1
version=$2
. "$(dirname "$0")/wine_display.sh" "$0" "$@"

entry_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\PipeControl'
. "$(dirname "$0")/qt_registry.sh"

# The data of value $2 of key $1, as `reg query` prints it.
value() {
    wine reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' |
        sed -n "s/^    $2    REG_[A-Z_]*    //p"
}
unix_path() { wine winepath -u "$1" </dev/null 2>/dev/null | tr -d '\r'; }
expect() { # NAME ACTUAL EXPECTED
    [[ $2 == "$3" ]] || fail "$1 is \"$2\", not \"$3\""
}

# Installs for mode $1 (CurrentUser, AllUsers) and checks the entry in hive $2 against the files.
install_for() {
    local mode=$1 hive=$2 key="$2\\$entry_key"
    wine "$setup" /S "/$mode" </dev/null >>"$log" 2>&1 || fail "the install for $mode failed"
    local at
    at=$(value "$key" InstallLocation)
    [[ -n $at ]] || fail "no entry in $hive after the install for $mode"
    local folder
    folder=$(unix_path "$at")
    for file in pipe-control.exe uninstall.exe LICENSE.txt README.txt; do
        [[ -f $folder/$file ]] || fail "no $file in $at: $(ls "$folder" 2>&1)"
    done
    expect "DisplayName" "$(value "$key" DisplayName)" "Pipe Control"
    expect "Publisher" "$(value "$key" Publisher)" "The Pipe Control developers"
    expect "DisplayVersion" "$(value "$key" DisplayVersion)" "$version"
    expect "DisplayIcon" "$(value "$key" DisplayIcon)" "\"$at\\pipe-control.exe\",0"
    expect "HelpLink" "$(value "$key" HelpLink)" "$at\\README.txt"
    expect "UninstallString" "$(value "$key" UninstallString)" "\"$at\\uninstall.exe\""
    expect "QuietUninstallString" "$(value "$key" QuietUninstallString)" "\"$at\\uninstall.exe\" /S"
    expect "NoModify" "$(value "$key" NoModify)" 0x1
    expect "NoRepair" "$(value "$key" NoRepair)" 0x1
    local bytes kib
    bytes=$(find "$folder" -type f -printf '%s\n' | awk '{ sum += $1 } END { print sum }')
    kib=$(($(value "$key" EstimatedSize)))
    ((kib > 0 && kib * 1024 <= bytes && bytes < (kib + 4) * 1024)) ||
        fail "EstimatedSize is $kib KiB for $bytes bytes installed"
    echo "$mode: $at, $kib KiB"
}

# Runs the quiet uninstall that the entry in hive $1 names and waits until its folder has gone.
uninstall_from() {
    local key="$1\\$entry_key" command at folder
    command=$(value "$key" QuietUninstallString)
    at=$(value "$key" InstallLocation)
    folder=$(unix_path "$at")
    [[ $command =~ ^\"(.*)\"\ /S$ ]] || fail "QuietUninstallString \"$command\" is no quoted path and /S"
    wine "${BASH_REMATCH[1]}" /S </dev/null >>"$log" 2>&1 || fail "the uninstall from $1 failed"
    # The uninstaller runs on from a copy of itself, which ends on its own.
    for _ in $(seq 600); do
        [[ -e $folder ]] || break
        sleep 0.1
    done
    [[ ! -e $folder ]] || fail "left behind by the uninstall from $1: $(find "$folder" 2>&1)"
    ! exists "$key" || fail "the entry in $1 is left behind"
}

# What the program's file dialog kept in the registry before it stopped doing so.
wine reg add "$file_dialog_key" /v lastVisited /d 'file:///C:/' /f </dev/null >>"$log" 2>&1 ||
    fail "could not write the file dialog's key"

install_for CurrentUser HKCU
mine=$(unix_path "$(value "HKCU\\$entry_key" InstallLocation)")
[[ $mine == */AppData/Local/Programs/Pipe\ Control ]] || fail "installed for the user into $mine"
! exists "HKLM\\$entry_key" || fail "the install for the current user wrote an entry into HKLM"
appdata=$(wine cmd /c 'echo %APPDATA%' </dev/null 2>/dev/null | tr -d '\r')
user_menu="$(unix_path "$appdata")/Microsoft/Windows/Start Menu/Programs"
[[ -f $user_menu/Pipe\ Control.lnk ]] || fail "no Start-menu entry of the user's"

install_for AllUsers HKLM
expect "the folder for all users" "$(value "HKLM\\$entry_key" InstallLocation)" \
    'C:\Program Files\Pipe Control'
common_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
[[ -f $common_menu/Pipe\ Control.lnk ]] || fail "no Start-menu entry for all users"

# Run by an administrator, the user's uninstaller still takes the user's installation.
uninstall_from HKCU
[[ ! -e $user_menu/Pipe\ Control.lnk ]] || fail "the user's Start-menu entry is left behind"
[[ -f $common_menu/Pipe\ Control.lnk ]] || fail "the user's uninstall took the common entry"
exists "HKLM\\$entry_key" || fail "the user's uninstall took the entry for all users"
! exists "$qt_key" || fail "the user's uninstall left $qt_key"

# Qt programs share the key: another program's settings stay.
wine reg add "$file_dialog_key" /v lastVisited /d 'file:///C:/' /f </dev/null >>"$log" 2>&1 &&
    wine reg add "$another_program_key" /v kept /d yes /f </dev/null >>"$log" 2>&1 ||
    fail "could not write Qt's keys"
uninstall_from HKLM
[[ ! -e $common_menu/Pipe\ Control.lnk ]] || fail "the common Start-menu entry is left behind"
! exists "$file_dialog_key" || fail "the uninstall for all users left $file_dialog_key"
expect "another Qt program's value" "$(value "$another_program_key" kept)" yes
echo "PASS: installed for the user and for all users side by side, entries read back," \
    "each uninstalled on its own without a trace"

; The Windows installer: the program, for the current user or for all users of the computer, with
; a Start-menu entry, an entry in the system's list of installed programs, and an uninstaller
; that takes all of it away again, what the program's file dialog once left in the registry too.
; "setup.exe /S" installs without asking: for all users when run by an administrator, otherwise
; for the current user; "/CurrentUser" or "/AllUsers" chooses. "uninstall.exe /S" uninstalls.
;
;   makensis -DVERSION=0.1.0 -DPROGRAM=pipe-control.exe -DLICENSE=LICENSE -DREADME=README.md
;            -DICON=pipe-control.ico -DOUTFILE=pipe-control-0.1.0-setup.exe pipe-control.nsi

Unicode true
; A 64-bit installer for a 64-bit program: it sees the 64-bit Program Files and registry.
Target amd64-unicode
SetCompressor /SOLID lzma
; Sharp text on a screen of more than 96 dpi, not a blurred bitmap scaled by the system.
ManifestDPIAware true

!define NAME "Pipe Control"
!define PUBLISHER "The Pipe Control developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PipeControl"
; What Qt's file dialog kept in the registry before the program stopped keeping anything there.
!define QT_KEY "Software\QtProject"
!define QT_FILE_DIALOG_KEY "${QT_KEY}\OrganizationDefaults\FileDialog"
!define PROGRAM_RUNS "Pipe Control jest uruchomiony. Zamknij program i spróbuj ponownie."

; The version that the list of installed programs shows is the one the program file carries.
!getdllversion "${PROGRAM}" PROGRAM_VERSION_
!if "${PROGRAM_VERSION_1}.${PROGRAM_VERSION_2}.${PROGRAM_VERSION_3}" != "${VERSION}"
    !error "${PROGRAM} carries the version ${PROGRAM_VERSION_1}.${PROGRAM_VERSION_2}.${PROGRAM_VERSION_3}, not ${VERSION}"
!endif

Name "${NAME}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
ShowInstDetails show
ShowUninstDetails show

; An administrator is asked whether to install for everyone or only for themselves; anyone else
; installs for themselves, without administrator rights.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${NAME}"
; An update goes where the installation before it went, and for the same users.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE \
    "Twoje konto nie ma uprawnień potrzebnych, by zainstalować $(^Name) dla wszystkich użytkowników tego komputera."
!define ALL_USERS_ONLY_BY_ADMIN \
    "$(^Name) jest zainstalowany dla wszystkich użytkowników: odinstalować go może tylko administrator."
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\pipe-control.exe"
!define MUI_FINISHPAGE_RUN_TEXT "&Uruchom ${NAME}"

!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Polish"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_POLISH} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_POLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_POLISH} "FileDescription" "Instalator programu ${NAME} ${VERSION}"
VIAddVersionKey /LANG=${LANG_POLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_POLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_POLISH} "LegalCopyright" "MIT License"

Function .onInit
    SetRegView 64
    !insertmacro MULTIUSER_INIT
FunctionEnd

; The folder that the uninstaller runs from: MultiUser would take $INSTDIR from the entry of its
; own choice, which is another installation's when there are two.
Var uninstallerFolder

Function un.onInit
    SetRegView 64
    StrCpy $uninstallerFolder $INSTDIR
    !insertmacro MULTIUSER_UNINIT
    Call un.installModeOfThisFolder
    StrCpy $INSTDIR $uninstallerFolder
FunctionEnd

; The uninstaller removes the installation that it belongs to, whoever starts it and however:
; the list of installed programs names the folder of each kind of installation.
Function un.installModeOfThisFolder
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $uninstallerFolder
        Call un.MultiUser.InstallMode.CurrentUser
    ${ElseIf} $1 == $uninstallerFolder
        ${If} $MultiUser.Privileges != "Admin"
        ${AndIf} $MultiUser.Privileges != "Power"
            MessageBox MB_OK|MB_ICONSTOP "${ALL_USERS_ONLY_BY_ADMIN}" /SD IDOK
            Quit
        ${EndIf}
        Call un.MultiUser.InstallMode.AllUsers
    ${EndIf}
FunctionEnd

; SHCTX is HKLM for an installation for all users and HKCU for one for the current user.
Section
    SetOutPath "$INSTDIR"
    File "/oname=pipe-control.exe" "${PROGRAM}"
    File "/oname=LICENSE.txt" "${LICENSE}"
    File "/oname=README.txt" "${README}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\pipe-control.exe"

    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\pipe-control.exe",0'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "HelpLink" "$INSTDIR\README.txt"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KiB, as the list of installed programs counts it.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    ; A program that runs holds its file. Removing the rest would leave it behind and report
    ; success, with no entry left to uninstall it by: nothing goes until it can.
retry:
    ClearErrors
    Delete "$INSTDIR\pipe-control.exe"
    IfErrors 0 programRemoved
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PROGRAM_RUNS}" /SD IDCANCEL IDRETRY retry
    Abort "${PROGRAM_RUNS}"
programRemoved:
    Delete "$SMPROGRAMS\${NAME}.lnk"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: files that the user put there stay.
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    ; Qt's file dialog keeps the settings of every Qt program in one place: only the dialog's own
    ; go, and the rest of the key only when nothing of another program is left in it.
    DeleteRegKey HKCU "${QT_FILE_DIALOG_KEY}"
    DeleteRegKey /ifempty HKCU "${QT_KEY}\OrganizationDefaults"
    DeleteRegKey /ifempty HKCU "${QT_KEY}"
SectionEnd

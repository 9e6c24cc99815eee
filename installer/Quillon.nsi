; Quillon's installer: a per-machine install into Program Files with a Start-menu shortcut, an
; uninstall entry and, on request, the same Startup shortcut the Options dialog manages.
; Built by package.cmake: makensis -DVERSION=a.b.c.d -DFILES=<folder> -DFILELIST=<nsh>
;   -DOUTFILE=<exe> -DICON=<ico>
; Silent: "setup.exe /S [/AUTOSTART] [/D=folder]" and "Uninstall.exe /S".
Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define NAME "Quillon"
!define EXE "QuillApp.exe"
!define UNINSTALLER "Uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon"
; The running program's single-instance event and the name of its Startup shortcut.
!define INSTANCE_EVENT "Quillon"
!define LINK_NAME "Quillon.lnk"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${NAME}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"

; The program's version resource names its maker; the setup stays without one.
!pragma warning disable 9100
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} Setup"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_PARAMETERS "showwindow"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Asks a running Quillon to end (its "closeall" saves the settings first) and waits until its
; instance event is gone. "closeall" is sent once and only while the event exists: with no copy
; running it would start the program. A copy that does not end in time stops the setup:
; nothing is replaced or removed under it.
!macro CLOSE_RUNNING un
Function ${un}CloseRunning
  IfFileExists "$INSTDIR\${EXE}" 0 done
  StrCpy $2 ""
  retry:
  StrCpy $1 0
  ${Do}
    System::Call 'kernel32::OpenEventW(i 0x00100000, i 0, w "${INSTANCE_EVENT}") p .r0'
    ${If} $0 P= 0
      Goto done
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} $2 == ""
      StrCpy $2 "asked"
      ExecWait '"$INSTDIR\${EXE}" closeall'
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 600
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME} is still running. Close it, then choose Retry." /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Abort "${NAME} is still running."
    ${EndIf}
    Sleep 50
  ${Loop}
  done:
  ; The process may still be ending once its event is gone, and its file stays in use (and a
  ; deleted one in place) until it has: wait until the file can be written.
  StrCpy $1 0
  ${DoWhile} ${FileExists} "$INSTDIR\${EXE}"
    ClearErrors
    FileOpen $3 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $3
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 600
      ${Break}
    ${EndIf}
    Sleep 50
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

; A folder that held a portable copy becomes an installed one: the settings and lists kept
; there are carried into the user's settings folder first, never over files already there.
!macro KEEP_FILE file
  ${IfNot} ${FileExists} "$APPDATA\${NAME}\${file}"
  ${AndIf} ${FileExists} "$INSTDIR\${file}"
    CopyFiles /SILENT "$INSTDIR\${file}" "$APPDATA\${NAME}"
  ${EndIf}
!macroend

Section "${NAME}" SecProgram
  SectionIn RO
  Call CloseRunning
  ${If} ${FileExists} "$INSTDIR\Portable.ini"
    SetShellVarContext current
    CreateDirectory "$APPDATA\${NAME}"
    !insertmacro KEEP_FILE "QuillApp.ini"
    !insertmacro KEEP_FILE "Servers.ini"
    !insertmacro KEEP_FILE "Resources.ini"
    !insertmacro KEEP_FILE "Languages.ini"
    !insertmacro KEEP_FILE "Translit.ini"
    !insertmacro KEEP_FILE "ad.html"
    !insertmacro KEEP_FILE "ad.gif"
    !insertmacro KEEP_FILE "ad.jpg"
    !insertmacro KEEP_FILE "logo.html"
    !insertmacro KEEP_FILE "logo.gif"
    !insertmacro KEEP_FILE "logo.jpg"
    Delete "$INSTDIR\Portable.ini"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${FILES}/*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; The Options dialog's "Launch program on Windows startup": the user's Startup folder, the
; program as target, its folder as working folder, its icon, the name as description.
Section /o "Start ${NAME} with Windows" SecStartup
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMSTARTUP\${LINK_NAME}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "${NAME}"
SectionEnd

Function .onInit
  ; "/AUTOSTART" ticks the Startup shortcut (the only way to choose it in silent mode).
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AUTOSTART" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecStartup}
  ${EndIf}
FunctionEnd

; Only the Startup shortcut that starts this copy: a portable copy's, of the same name, stays.
Function un.RemoveStartupShortcut
  SetShellVarContext current
  StrCpy $3 ""
  IfFileExists "$SMSTARTUP\${LINK_NAME}" 0 done
  ; CLSID_ShellLink, IID_IShellLinkW, IID_IPersistFile; GetPath is IShellLinkW's 4th method,
  ; Load IPersistFile's 6th.
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r0'
  ${If} $0 = 0
    System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r2) i .r0'
    ${If} $0 = 0
      System::Call '$2->5(w "$SMSTARTUP\${LINK_NAME}", i 0) i .r0'
      ${If} $0 = 0
        System::Call '$1->3(w .r3, i ${NSIS_MAX_STRLEN}, p 0, i 0)'
      ${EndIf}
      System::Call '$2->2()'
    ${EndIf}
    System::Call '$1->2()'
  ${EndIf}
  ${If} $3 == "$INSTDIR\${EXE}"
    Delete "$SMSTARTUP\${LINK_NAME}"
  ${EndIf}
  done:
FunctionEnd

; The program, its shortcuts and its uninstall entry; the user's settings folder stays.
Section "Uninstall"
  Call un.CloseRunning
  !include "${FILELIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Call un.RemoveStartupShortcut
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

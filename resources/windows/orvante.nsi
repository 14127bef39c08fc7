; The per-user installer of ORVANTE, made by scripts/package_windows:
;   makensis -DVERSION=1.3.3 -DSTAGE=folder -DOUTFILE=setup.exe
;            -DUNINSTALL_LIST=file -DSIZE_KB=n orvante.nsi
; STAGE holds the program folder as the zip has it; UNINSTALL_LIST the
; Delete and RMDir lines of exactly those files, so that the uninstaller
; removes what was installed and nothing else.
; A 64-bit installer for the 64-bit program (and Wine without its 32-bit part
; runs it).
Target amd64-unicode
ManifestDPIAware true
; No administrator rights: everything goes below the user's own profile.
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ORVANTE"
; The program keeps config.json, cache\ and orvante.log in the folder it is
; started in: the Start-menu entry starts it here, never in a system folder.
!define WORK_DIR "$LOCALAPPDATA\ORVANTE"

Name "ORVANTE ${VERSION}"
OutFile "${OUTFILE}"
Icon "${STAGE}/eye.ico"
UninstallIcon "${STAGE}/eye.ico"
InstallDir "$LOCALAPPDATA\Programs\ORVANTE"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
LicenseData "${STAGE}/licenses/ORVANTE.txt"
UninstallText "ORVANTE will be removed from the folder below. Your settings and log in \
$LOCALAPPDATA\ORVANTE (config.json, orvante.log) are kept; delete that folder to remove them too."

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "ORVANTE"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${WORK_DIR}"
  ; The shortcut's working directory is the output path at its making.
  SetOutPath "${WORK_DIR}"
  CreateShortCut "$SMPROGRAMS\ORVANTE.lnk" "$INSTDIR\orvante.exe" "" "$INSTDIR\eye.ico" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "ORVANTE"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "ORVANTE developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\orvante.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  ; Left in place when the user put files of their own there.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\ORVANTE.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; ${WORK_DIR} stays: it holds the user's config.json.
SectionEnd

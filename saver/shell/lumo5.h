// The module's shared names: the procedures each subsystem offers the
// others and the module-level variables that other subsystems read.
#pragma once

#include "win16.h"

// The resources' numbers. The string table: the program around the module
// reads the first two and the last (one place for both).
#define IDS_PROTECTEDKEY 1000   // the protection switch's key
#define IDS_PROFILEFILE 1001    // the profile file's name
#define IDS_SHAREDSECTION 1002  // the section the collection's password lives in
#define IDS_PASSWORDKEY 1003
#define IDS_MISMATCH 1004       // new password and confirmation differ
#define IDS_CHANGECAPTION 1005
#define IDS_WRONGOLD 1006       // the old password is not the stored one
#define IDS_SAVERSECTION 1007   // the saver's own section

#define IDI_SAVER 100  // the module's icon

// Dialogs and their controls.
#define DLG_CHANGEPASSWORD 2000
#define IDC_OLDLABEL 100
#define IDC_NEWLABEL 101
#define IDC_CONFIRMLABEL 102
#define IDC_OLDPASSWORD 104
#define IDC_NEWPASSWORD 105
#define IDC_CONFIRMPASSWORD 106
#define DLG_GETPASSWORD 2001
#define IDC_PASSWORDLABEL 103
#define IDC_PASSWORD 107
#define IDC_ALERTICON 108  // also the notice's
#define DLG_INVALIDPASSWORD 2002
#define DLG_CONFIGURE 2003
#define IDC_SPEED 101
#define IDC_PROTECTED 108
#define IDC_SETPASSWORD 109
#define IDC_INFO 111
#define DLG_ABOUT 150
extern const char SaverClassName[];
extern const char SpeedKey[];       // in the saver's own section
extern const char IntroTypeKey[];   // in the collection's section
extern const char CollectionSection[];
BOOL IsSaverArgument(LPCSTR lpszCmdLine);  // the mode table's saver row

// Shell: entry and saver window.
extern HINSTANCE InstanceHandle;
extern char SaverSection[40];
extern UINT HelpRequestMessage;
extern FARPROC HelpHookInstance;
extern FARPROC HelpHookChain;
extern HWND SaverWindowHandle;

int PASCAL WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow);
BOOL CreateSaverWindow(HINSTANCE hInstance, HINSTANCE hPrevInstance, int nCmdShow, LPSTR lpszCmdLine);
BOOL RunConfigureDialog(HINSTANCE hInstance, BOOL owned);
LRESULT FAR PASCAL _export HELPMESSAGEFILTERHOOKFUNCTION(int code, WPARAM wParam, LPARAM lParam);

// Shell: wake detection and closing.
extern WORD CloseInProgress;
extern WORD MouseBaselineValid;
extern POINT MouseBaseline;
LRESULT SaverDefaultProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Animation.
extern POINT PolygonVertices[4];
extern INT16 SweepPosition;
extern INT16 SweepInitialized;
extern INT16 SweepColor[3];
extern INT16 FirstEraseDone;
extern UINT TimerStarted;
LRESULT FAR PASCAL _export SCREENSAVERPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void DrawSweepStep(HWND hwnd);
void ResetVertices(const RECT* rc);
void AdvanceVertices(const RECT* rc, POINT* previous);
WORD NextRandom(void);
void SeedRandom(WORD seed);
extern WORD IntroType;
extern WORD IntroActive;
extern INT16 IntroStep;
extern WORD IntroStarted;
WORD RunIntroStep(HWND hwnd);
void DispatchIntroEffect(HDC hdc, const RECT* rc);
void IntroFrames(WORD variant, const RECT* rc, HDC hdc);
void IntroSquares(const RECT* rc, HDC hdc);
void IntroSlide(WORD direction, const RECT* rc, HDC hdc);
void IntroBlockCopy(WORD operation, const RECT* rc, HDC hdc);
void IntroZoom(const RECT* rc, HDC hdc);
void IntroMelt(const RECT* rc, HDC hdc);

// Settings.
extern UINT TimerInterval;
extern WORD ProtectionSwitch;
extern char ProtectedKey[22];
extern char ProfileFileName[13];
extern char SharedSection[22];
extern char PasswordKey[16];
extern char MismatchText[255];
extern char ChangePasswordCaption[30];
extern char WrongOldPasswordText[255];
void LoadProfileStrings(void);
void ReadSaverSettings(void);
void WriteProfileInt(LPCSTR section, LPCSTR key, INT16 value);
extern HWND ConfigOkButton;
extern HWND SetPasswordButton;
void ShowAboutBox(HWND owner);
BOOL FAR PASCAL _export SCREENSAVERCONFIGUREDIALOG(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL FAR PASCAL _export ABOUTDLGPROC(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// Password.
extern const char SaverTitle[];
extern const BYTE PassStartByte;
extern WORD NoticeOpen;
extern WORD NoticeEnded;
extern FARPROC NoticeProcInstance;
WORD MixByte(BYTE* b, WORD value);
void ScrambleText(LPSTR s);
void ScramblePassword(LPSTR s);
void ClearText(char* buffer, int size);  // a buffer that held a password
WORD VerifyPasswordOnWake(HWND hwnd);
BOOL FAR PASCAL _export DLGGETPASSWORD(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL FAR PASCAL _export DLGINVALIDPASSWORD(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
extern HWND OldPasswordEdit;
extern HWND NewPasswordEdit;
extern HWND ConfirmPasswordEdit;
extern HWND ChangeOkButton;
extern HWND OldPasswordLabel;
extern HWND NewPasswordLabel;
extern HWND ConfirmPasswordLabel;
extern char StoredPassword[21];
extern WORD HelpStarted;
extern const char HelpFileName[];
BOOL FAR PASCAL _export DLGCHANGEPASSWORD(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

// Resources.
extern const MODULEDEFINITION ModuleDefinition;

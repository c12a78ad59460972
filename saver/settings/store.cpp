// The settings in control.ini and the texts of the string table.
#include "shell/lumo5.h"

// Keeps the settings and loaded texts in module variables and moves the settings to and from the
// profile file. LoadProfileStrings must come first, as the other two functions need the file name
// and reading needs the protection key; SaverSection is filled by WinMain.
const char CollectionSection[] = "Screen Saver.Telvora";
const char SpeedKey[] = "Speed";
const char IntroTypeKey[] = "introType";

UINT TimerInterval;
WORD ProtectionSwitch;
char ProtectedKey[22];
// "control.ini" takes 12 bytes with its null; a longer name has to fit here or LoadString cuts it.
char ProfileFileName[13];
char SharedSection[22];
char PasswordKey[16];
char MismatchText[255];
char ChangePasswordCaption[30];
char WrongOldPasswordText[255];

void LoadProfileStrings(void)
{
    LoadString(InstanceHandle, IDS_PROTECTEDKEY, ProtectedKey, sizeof(ProtectedKey));
    LoadString(InstanceHandle, IDS_PROFILEFILE, ProfileFileName, sizeof(ProfileFileName));
    LoadString(InstanceHandle, IDS_SHAREDSECTION, SharedSection, sizeof(SharedSection));
    LoadString(InstanceHandle, IDS_PASSWORDKEY, PasswordKey, sizeof(PasswordKey));
    LoadString(InstanceHandle, IDS_MISMATCH, MismatchText, sizeof(MismatchText));
    LoadString(InstanceHandle, IDS_CHANGECAPTION, ChangePasswordCaption, sizeof(ChangePasswordCaption));
    LoadString(InstanceHandle, IDS_WRONGOLD, WrongOldPasswordText, sizeof(WrongOldPasswordText));
}

void ReadSaverSettings(void)
{
    // 100 applies when the key is missing.
    TimerInterval = GetPrivateProfileInt(SaverSection, SpeedKey, 100, ProfileFileName);
    ProtectionSwitch = (WORD)GetPrivateProfileInt(SaverSection, ProtectedKey, 0, ProfileFileName);
}

void WriteProfileInt(LPCSTR section, LPCSTR key, INT16 value)
{
    char text[40];

    // The longest result, "-32768", needs 7 bytes with the null.
    wsprintf(text, "%d", value);
    WritePrivateProfileString(section, key, text, ProfileFileName);
}

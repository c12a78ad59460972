// The settings in control.ini and the texts of the string table.
#include "shell/lumo5.h"

const char CollectionSection[] = "Screen Saver.Telvora";
const char SpeedKey[] = "Speed";
const char IntroTypeKey[] = "introType";

UINT TimerInterval;
WORD ProtectionSwitch;
char ProtectedKey[22];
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
    LoadString(InstanceHandle, 1002, SharedSection, sizeof(SharedSection));
    LoadString(InstanceHandle, 1003, PasswordKey, sizeof(PasswordKey));
    LoadString(InstanceHandle, 1004, MismatchText, sizeof(MismatchText));
    LoadString(InstanceHandle, 1005, ChangePasswordCaption, sizeof(ChangePasswordCaption));
    LoadString(InstanceHandle, 1006, WrongOldPasswordText, sizeof(WrongOldPasswordText));
}

void ReadSaverSettings(void)
{
    TimerInterval = GetPrivateProfileInt(SaverSection, SpeedKey, 100, ProfileFileName);
    ProtectionSwitch = (WORD)GetPrivateProfileInt(SaverSection, ProtectedKey, 0, ProfileFileName);
}

void WriteProfileInt(LPCSTR section, LPCSTR key, INT16 value)
{
    char text[40];

    wsprintf(text, "%d", value);
    WritePrivateProfileString(section, key, text, ProfileFileName);
}

#pragma once

// The help context of every window and button that shows help, and the help folder it is in.
// Every context named here has its page (context + ".html") in that folder of the data; a test
// holds both to it, and no window names a context number of its own.
namespace vel::app::help {

inline constexpr const char* kVelpackBook = "velmora.hlp";
inline constexpr const char* kVelfindBook = "velfind.hlp";
inline constexpr const char* kVelmapBook = "redidav.HLP";

// velpack
inline constexpr int kContents = 7000;
inline constexpr int kNormalTab = 7001;
inline constexpr int kDocumentMetadata = 7010;
inline constexpr int kExtractFiles = 7012;
inline constexpr int kPreferencesGeneral = 7050;
inline constexpr int kPreferencesXmlPackages = 7051;
inline constexpr int kPreferencesVeo = 7052;
inline constexpr int kBatchBuild = 7120;
inline constexpr int kBuildPackage = 7522;
inline constexpr int kNewVeo = 7912;
inline constexpr int kNewPackage = 7913;
inline constexpr int kRemoveFiles = 1799;
inline constexpr int kPassword = 5559;
inline constexpr int kCustomFieldEditor = 911;
inline constexpr int kCustomFieldData = 9;
inline constexpr int kSubjectTreeManager = 2001;
inline constexpr int kSubjectSelector = 2002;
// velfind
inline constexpr int kFinderContents = 56355;
inline constexpr int kFinderWindow = 7999;
// velmap
inline constexpr int kMapMaker = 1998;

struct Topic {
    const char* book;
    int context;
};

inline constexpr Topic kTopics[] = {
    {kVelpackBook, kContents},           {kVelpackBook, kNormalTab},
    {kVelpackBook, kDocumentMetadata},   {kVelpackBook, kExtractFiles},
    {kVelpackBook, kPreferencesGeneral}, {kVelpackBook, kPreferencesXmlPackages},
    {kVelpackBook, kPreferencesVeo},     {kVelpackBook, kBatchBuild},
    {kVelpackBook, kBuildPackage},       {kVelpackBook, kNewVeo},
    {kVelpackBook, kNewPackage},         {kVelpackBook, kRemoveFiles},
    {kVelpackBook, kPassword},           {kVelpackBook, kCustomFieldEditor},
    {kVelpackBook, kCustomFieldData},    {kVelpackBook, kSubjectTreeManager},
    {kVelpackBook, kSubjectSelector},    {kVelfindBook, kFinderContents},
    {kVelfindBook, kFinderWindow},       {kVelmapBook, kMapMaker},
};

}  // namespace vel::app::help

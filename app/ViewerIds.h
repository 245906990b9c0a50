#pragma once
// Control ids of the main window and command ids of its context menu.

// Control ids of the main window.
namespace viewer_ids {
constexpr int SelectServer = 1002, SelectDatabase = 1003, SelectTable = 1004, SelectColumn = 1005;
constexpr int Minimise = 1006, Close = 1007, Prev = 1008, PlayPause = 1009, Stop = 1010, Next = 1011;
constexpr int DisplayFrame = 1015, Status = 1016, TextViewer = 1037, RecordCounter = 1042;
}  // namespace viewer_ids

// Command ids of the context menu.
namespace menu_ids {
constexpr int LoadMediaFile = 9236, LoadTextFile = 9238, Separator1 = 9237;
constexpr int UpdateRecord = 9233, InsertRecord = 9234, DeleteRecord = 9235, RecordSeparator = 9248;
constexpr int SaveRecord = 9249, Separator2 = 9239, Options = 9240, Help = 9241, About = 9250;
constexpr int FullView = 9251, Thumbnails = 9252, ViewsSeparator = 9253;
}  // namespace menu_ids

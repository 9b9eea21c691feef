#pragma once

// The ids of the toolbar's tools: the dispatch, the buttons and their popups,
// and the queued clicks all speak of a tool by these numbers, which the
// tablets' and the idle monitor's requests carry too.
namespace ToolId {
enum Id : int {
    Roster = 0,             // badge; also posted when the toolbar is shown
    ScreenBroadcast = 1,    // toolbar
    InteractivePopup = 2,   // toolbar
    PhotoUpload = 3,        // interactive popup
    DataDistribution = 4,   // interactive popup
    LocalFiles = 5,         // data distribution popup
    DemoResources = 6,      // data distribution popup
    TeachingResources = 7,  // data distribution popup
    Comparison = 8,         // interactive popup
    GroupLearning = 9,      // interactive popup
    BulletComments = 10,    // interactive popup
    ScreenRecording = 11,   // interactive popup
    TaskExplanation = 12,   // interactive popup
    QuestionPopup = 13,     // toolbar
    ScreenshotQuestion = 14, // question popup
    QuestionBank = 15,      // question popup
    RandomPick = 16,        // toolbar
    Annotation = 17,        // toolbar
    MorePopup = 18,         // toolbar
    ClassOut = 19,          // more tools popup after confirmation; idle monitor
    PersonCentre = 20,      // more tools popup
    Feedback = 21,          // more tools popup
    VersionUpdate = 22,     // more tools popup
    Exit = 23,              // more tools popup
    PackUp = 24,            // the move button's click
};
} // namespace ToolId

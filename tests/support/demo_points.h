#pragma once

// The demo game's screen size and the points of its content that the running-game tests click
// (the middles of buttons and hot spots, in back-buffer pixels). Kept in one place so that a
// change of the content's layout is made once.
namespace demo_points {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The main menu's "Play".
constexpr int kPlayX = 512, kPlayY = 259;
// The pause window's "Resume" and "Main menu".
constexpr int kResumeX = 512, kResumeY = 342;
constexpr int kMenuX = 512, kMenuY = 414;
// The tutorial hint's "Got it" button.
constexpr int kHintOkX = 512, kHintOkY = 213;
// A point on the cabin's door.
constexpr int kDoorX = 858, kDoorY = 440;
// On the deck: the hatch down to the cabin and the rope ladder down to the harbour square.
constexpr int kHatchX = 390, kHatchY = 616;
constexpr int kLadderX = 70, kLadderY = 470;
// In the square: the cargo crate and the hand cart's bed.
constexpr int kCrateX = 300, kCrateY = 600;
constexpr int kCartX = 760, kCartY = 540;
// The diary button left of the inventory bar; on the diary's pages the tabs (the second and
// third from the left edge of the book's tab row), the journal's next and previous arrows and
// the close button.
constexpr int kDiaryX = 56, kDiaryY = 716;
constexpr int kDiaryTab1X = 635, kDiaryTab2X = 795, kDiaryTabY = 22;
constexpr int kJournalNextX = 894, kJournalPrevX = 586, kJournalArrowY = 678;
constexpr int kDiaryCloseX = 984, kDiaryCloseY = 26;
// The main menu's plates: "Players", "Options", "How to play", "High scores", "More games",
// "Extras".
constexpr int kUsersX = 512, kUsersY = 313;
constexpr int kOptionsX = 512, kOptionsY = 367;
constexpr int kHelpX = 512, kHelpY = 421;
constexpr int kScoresX = 512, kScoresY = 475;
constexpr int kMoreX = 512, kMoreY = 529;
constexpr int kExtrasX = 512, kExtrasY = 583;
// The players window's "New player", "Rename" and "Back"; the options' "Back".
constexpr int kNewX = 685, kNewY = 216;
constexpr int kRenameX = 685, kRenameY = 266;
constexpr int kUsersBackX = 512, kUsersBackY = 572;
constexpr int kOptionsBackX = 512, kOptionsBackY = 612;
// The "Main menu" plates of the high-score window and of the more-games window.
constexpr int kScoresCloseX = 512, kScoresCloseY = 623;
constexpr int kMoreCloseX = 512, kMoreCloseY = 703;
// How to play's "Next" and "Close".
constexpr int kHelpNextX = 776, kHelpNextY = 623;
constexpr int kHelpCloseX = 512, kHelpCloseY = 623;
// The objectives chart's button.
constexpr int kChartButtonX = 46, kChartButtonY = 46;
// The cabin's lantern.
constexpr int kLanternX = 460, kLanternY = 180;

}  // namespace demo_points

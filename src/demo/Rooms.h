#pragma once

#include <array>
#include <string>
#include <vector>

namespace demo {

enum class Direction { North, South, East, West };

// Index into rooms(); kNoExit where a direction leads nowhere.
using RoomId = int;
constexpr RoomId kNoExit = -1;

struct Room {
    std::string title;
    std::string description; // one paragraph of UTF-8 prose, wrapped to the player's width
    const char *colour; // SGR sequence the description is shown in
    std::string tune; // music stem requested on entering; "OFF" stops the music
    std::string entrySound; // effect stem played on entering
    std::array<RoomId, 4> exits; // by Direction
};

// The demo world's fixed map. Room 0 is where players start.
const std::vector<Room> &rooms();
constexpr RoomId kStartRoom = 0;

// "north" for Direction::North, and so on.
const char *directionName(Direction direction);

// The files behind every tune and effect the world asks for ("town.mid", "step.wav", ...), each
// once, for checking a sounds folder.
std::vector<std::string> soundFiles();

} // namespace demo

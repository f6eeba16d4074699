#include "Rooms.h"

#include <algorithm>

namespace demo {

namespace {

    enum : RoomId { Town, Library, Tavern, Forest, Crypt };

    std::vector<Room> buildRooms()
    {
        std::vector<Room> all(5);
        all[Town] = { "Emberfall Town Square",
            "Cobblestones ring a mossy fountain whose basin glitters with the coins of a hundred wishes. "
            "Lanterns sway on iron hooks, and the scent of crème pastries drifts from a bakery shutter. "
            "A tavern door creaks to the east, the old library looms to the north, and a narrow path "
            "slips west into the trees.",
            "\x1b[33m", "town", "step", { Library, kNoExit, Tavern, Forest } };
        all[Library] = { "The Quiet Library",
            "Shelves climb into the gloom, heavy with leather-bound tomes and the hush of centuries. A "
            "brass plaque reads «Silence, please» in faded gilt, and even your footsteps seem to "
            "apologise. The square lies back to the south.",
            "\x1b[36m", "OFF", "step", { kNoExit, Town, kNoExit, kNoExit } };
        all[Tavern] = { "The Gilded Wyvern",
            "A fire roars in a hearth big enough to roast an ox. Tankards clatter, a bard tunes a battered "
            "lute, and the barkeep — a stout dwarf named Brünhild — polishes the same mug she has been "
            "polishing since dawn. The door back to the square is west.",
            "\x1b[31m", "tavern", "door", { kNoExit, kNoExit, kNoExit, Town } };
        all[Forest] = { "A Forest Path",
            "Ancient oaks lean over the path, their branches knotted like old hands. Thunder rolls "
            "somewhere beyond the canopy and the air tastes of rain. Crumbling steps lead south, down "
            "into the earth; the lights of the town glimmer to the east.",
            "\x1b[32m", "forest", "thunder", { kNoExit, Crypt, Town, kNoExit } };
        all[Crypt] = { "The Crypt",
            "Cold air breathes from niches lined with bones. Candle stubs gutter before a cracked "
            "sarcophagus, and something small and bright skitters across the flagstones: an old coin, "
            "rolling away into the dark. The steps climb north to the forest.",
            "\x1b[35m", "crypt", "coin", { Forest, kNoExit, kNoExit, kNoExit } };
        return all;
    }

} // namespace

const std::vector<Room> &rooms()
{
    static const std::vector<Room> all = buildRooms();
    return all;
}

const char *directionName(Direction direction)
{
    switch (direction) {
    case Direction::North:
        return "north";
    case Direction::South:
        return "south";
    case Direction::East:
        return "east";
    case Direction::West:
        return "west";
    }
    return "";
}

std::vector<std::string> soundFiles()
{
    std::vector<std::string> files { "bell.wav" };
    for (const Room &room : rooms()) {
        if (room.tune != "OFF")
            files.push_back(room.tune + ".mid");
        files.push_back(room.entrySound + ".wav");
    }
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

} // namespace demo

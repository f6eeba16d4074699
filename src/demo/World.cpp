#include "World.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace demo {

namespace {

    const char kReset[] = "\x1b[0m";
    const char kBold[] = "\x1b[1m";
    const char kExitColour[] = "\x1b[1;36m";
    const char kPeopleColour[] = "\x1b[1;33m";
    const char kSayColour[] = "\x1b[1;32m";
    const char kNoticeColour[] = "\x1b[1;34m";
    const char kPrompt[] = "> ";

    constexpr std::size_t kMinNameLength = 2;
    constexpr std::size_t kMaxNameLength = 16;
    // Wrapping narrower than this turns prose into a column of single words.
    constexpr int kMinColumns = 20;
    constexpr int kMaxColumns = 250;

    const char kBanner[] = "\r\n"
                           "\x1b[1;35m   ═══════════════════════════════════════\x1b[0m\r\n"
                           "\x1b[1;33m        ~*~   E M B E R F A L L   ~*~\x1b[0m\r\n"
                           "\x1b[36m      a small world for the Tessaly client\x1b[0m\r\n"
                           "\x1b[1;35m   ═══════════════════════════════════════\x1b[0m\r\n"
                           "\r\n";
    const char kNamePrompt[] = "By what name shall you be known? ";
    const char kPasswordPrompt[] = "Password (any will do; nothing is kept): ";

    const char kHelp[] = "\x1b[1mCommands\x1b[0m\r\n"
                         "  look (l)                    look around\r\n"
                         "  north, south, east, west    walk that way (or n, s, e, w)\r\n"
                         "  say <text>                  speak to everyone in the room\r\n"
                         "  who                         see who is in the world\r\n"
                         "  help                        this list\r\n"
                         "  quit                        leave the world\r\n";

    std::string musicMarkup(const std::string &tune) { return "\x1b[{" + tune + ";0}"; }

    std::string soundMarkup(const std::string &effect) { return "\x1b[[" + effect + ";1]"; }

    std::string lowered(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    // "Alice" from "aLiCe"; empty when the text is not 2 to 16 ASCII letters.
    std::string normalisedName(const std::string &text)
    {
        if (text.size() < kMinNameLength || text.size() > kMaxNameLength)
            return {};
        const bool letters = std::all_of(text.begin(), text.end(),
            [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
        if (!letters)
            return {};
        std::string name = lowered(text);
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        return name;
    }

    // "Bob", "Bob and Carol", "Bob, Carol and Dan".
    std::string listed(const std::vector<std::string> &names)
    {
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0)
                text += i + 1 == names.size() ? " and " : ", ";
            text += names[i];
        }
        return text;
    }

    std::optional<Direction> directionOf(const std::string &word)
    {
        static const std::pair<const char *, Direction> words[] = {
            { "n", Direction::North },
            { "north", Direction::North },
            { "s", Direction::South },
            { "south", Direction::South },
            { "e", Direction::East },
            { "east", Direction::East },
            { "w", Direction::West },
            { "west", Direction::West },
        };
        for (const auto &[text, direction] : words) {
            if (word == text)
                return direction;
        }
        return std::nullopt;
    }

} // namespace

World::World(WorldOutput &output)
    : m_output(output)
{
}

void World::connected(PlayerId id)
{
    m_players[id] = Player {};
    m_output.send(id, std::string(kBanner) + kNamePrompt);
}

void World::lineTyped(PlayerId id, const Line &line)
{
    const auto found = m_players.find(id);
    if (found == m_players.end())
        return;
    Player &player = found->second;
    // The player's Enter already moved their cursor to a fresh line (echoed locally, or by us).
    player.atPrompt = false;
    if (line.tooLong) {
        const std::string notice = "That line was too long and was ignored.\r\n";
        if (player.stage == Stage::Playing)
            deliver(id, player, notice);
        else
            m_output.send(id, notice + (player.stage == Stage::Name ? kNamePrompt : kPasswordPrompt));
        return;
    }
    switch (player.stage) {
    case Stage::Name:
        chooseName(id, player, cleanTypedText(line.text));
        break;
    case Stage::Password:
        // Any password is accepted and none is kept; the text is not even looked at.
        enterWorld(id, player);
        break;
    case Stage::Playing:
        command(id, player, cleanTypedText(line.text));
        break;
    }
}

void World::windowResized(PlayerId id, int columns, int /*rows*/)
{
    const auto found = m_players.find(id);
    if (found != m_players.end())
        found->second.columns = std::clamp(columns, kMinColumns, kMaxColumns);
}

void World::disconnected(PlayerId id)
{
    if (m_players.count(id) != 0)
        leave(id);
}

std::size_t World::playingCount() const
{
    return static_cast<std::size_t>(std::count_if(m_players.begin(), m_players.end(),
        [](const auto &entry) { return entry.second.stage == Stage::Playing; }));
}

void World::chooseName(PlayerId id, Player &player, const std::string &text)
{
    if (text.empty()) {
        m_output.send(id, kNamePrompt);
        return;
    }
    const std::string name = normalisedName(text);
    if (name.empty()) {
        m_output.send(id, "A name is 2 to 16 letters, A to Z.\r\n" + std::string(kNamePrompt));
        return;
    }
    if (nameTaken(name)) {
        m_output.send(id, "Someone called " + name + " is already here.\r\n" + kNamePrompt);
        return;
    }
    player.name = name;
    player.stage = Stage::Password;
    m_output.setEcho(id, true);
    m_output.send(id, kPasswordPrompt);
}

void World::enterWorld(PlayerId id, Player &player)
{
    m_output.setEcho(id, false);
    player.stage = Stage::Playing;
    player.room = kStartRoom;
    tellAll(id, player.name + " has entered Emberfall.\r\n");
    deliver(id, player,
        // While we echoed, the client did not move to a new line on Enter, and we did not echo it.
        "\r\n" + std::string(kNoticeColour) + "Welcome to Emberfall, " + player.name
            + "! Type help for the commands." + kReset + "\r\n\r\n" + describeRoom(id, player),
        musicMarkup(rooms()[player.room].tune));
}

void World::command(PlayerId id, Player &player, const std::string &text)
{
    const auto space = text.find(' ');
    const std::string verb = lowered(text.substr(0, space));
    const std::string rest = space == std::string::npos ? std::string() : cleanTypedText(text.substr(space));
    if (verb.empty()) {
        deliver(id, player, {});
    } else if (const auto direction = directionOf(verb)) {
        move(id, player, *direction);
    } else if (verb == "look" || verb == "l") {
        look(id, player);
    } else if (verb == "say") {
        say(id, player, rest);
    } else if (verb == "who") {
        who(id, player);
    } else if (verb == "help") {
        deliver(id, player, kHelp);
    } else if (verb == "quit") {
        quit(id, player);
    } else {
        deliver(id, player, "Nothing happens. (Type help for the commands.)\r\n");
    }
}

void World::look(PlayerId id, Player &player) { deliver(id, player, describeRoom(id, player)); }

void World::move(PlayerId id, Player &player, Direction direction)
{
    const RoomId from = player.room;
    const RoomId to = rooms()[from].exits[static_cast<std::size_t>(direction)];
    if (to == kNoExit) {
        deliver(id, player, "You cannot go that way.\r\n");
        return;
    }
    tellRoom(id, from, player.name + " leaves " + directionName(direction) + ".\r\n");
    player.room = to;
    tellRoom(id, to, player.name + " arrives.\r\n");
    const Room &room = rooms()[to];
    deliver(id, player, describeRoom(id, player), musicMarkup(room.tune) + soundMarkup(room.entrySound));
}

void World::say(PlayerId id, Player &player, const std::string &text)
{
    if (text.empty()) {
        deliver(id, player, "Say what?\r\n");
        return;
    }
    const std::string bell = soundMarkup("bell");
    tellRoom(id, player.room, kSayColour + player.name + " says, \"" + text + "\"" + kReset + "\r\n", bell);
    deliver(id, player, kSayColour + std::string("You say, \"") + text + "\"" + kReset + "\r\n", bell);
}

void World::who(PlayerId id, Player &player)
{
    std::vector<const Player *> playing;
    for (const auto &entry : m_players) {
        if (entry.second.stage == Stage::Playing)
            playing.push_back(&entry.second);
    }
    std::sort(
        playing.begin(), playing.end(), [](const Player *a, const Player *b) { return a->name < b->name; });
    std::string text = std::string(kBold) + "In Emberfall now:" + kReset + "\r\n";
    for (const Player *other : playing)
        text += "  " + other->name + ", in " + rooms()[other->room].title + "\r\n";
    text += std::to_string(playing.size()) + (playing.size() == 1 ? " player" : " players") + " online.\r\n";
    deliver(id, player, text);
}

void World::quit(PlayerId id, Player &player)
{
    m_output.send(id, "Farewell, " + player.name + ". Safe travels!\r\n");
    leave(id);
    m_output.disconnect(id);
}

std::string World::describeRoom(PlayerId id, const Player &player) const
{
    const Room &room = rooms()[player.room];
    std::string text = std::string(kBold) + room.title + kReset + "\r\n" + room.colour;
    // One column short of the width: a line that fills the last column leaves some terminals
    // waiting to wrap, and the CR LF after it would then make an empty line.
    for (const std::string &line : wrapWords(room.description, player.columns - 1))
        text += line + "\r\n";
    text += kReset;
    std::vector<std::string> exits;
    for (std::size_t d = 0; d < room.exits.size(); ++d) {
        if (room.exits[d] != kNoExit)
            exits.push_back(directionName(static_cast<Direction>(d)));
    }
    text += std::string(kExitColour) + "Exits: " + listed(exits) + "." + kReset + "\r\n";
    std::vector<std::string> others;
    for (const auto &[otherId, other] : m_players) {
        if (otherId != id && other.stage == Stage::Playing && other.room == player.room)
            others.push_back(other.name);
    }
    std::sort(others.begin(), others.end());
    if (!others.empty())
        text += std::string(kPeopleColour) + "Also here: " + listed(others) + "." + kReset + "\r\n";
    return text;
}

bool World::nameTaken(const std::string &name) const
{
    return std::any_of(m_players.begin(), m_players.end(),
        [&](const auto &entry) { return entry.second.stage != Stage::Name && entry.second.name == name; });
}

void World::deliver(PlayerId id, Player &player, const std::string &body, const std::string &markup)
{
    // Markup goes first: the client cuts it from each chunk it receives, and the start of a
    // write is the least likely place for the network to split it.
    m_output.send(id, markup + (player.atPrompt ? "\r\n" : "") + body + kPrompt);
    player.atPrompt = true;
}

void World::tellRoom(PlayerId except, RoomId room, const std::string &body, const std::string &markup)
{
    for (auto &[otherId, other] : m_players) {
        if (otherId != except && other.stage == Stage::Playing && other.room == room)
            deliver(otherId, other, body, markup);
    }
}

void World::tellAll(PlayerId except, const std::string &body)
{
    for (auto &[otherId, other] : m_players) {
        if (otherId != except && other.stage == Stage::Playing)
            deliver(otherId, other, body);
    }
}

void World::leave(PlayerId id)
{
    const auto found = m_players.find(id);
    const bool wasPlaying = found->second.stage == Stage::Playing;
    const std::string name = found->second.name;
    m_players.erase(found);
    if (wasPlaying)
        tellAll(id, name + " has left Emberfall.\r\n");
}

} // namespace demo

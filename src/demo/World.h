#pragma once

#include "Rooms.h"
#include "TextUtil.h"

#include <cstddef>
#include <map>
#include <string>

namespace demo {

// Connections and players share one number, given by the transport.
using PlayerId = int;

// What the world needs of the transport. Calls come from inside World's members, so an
// implementation must not call back into World from them.
class WorldOutput {
public:
    virtual ~WorldOutput() = default;
    // Queues UTF-8 text for one connection; lines end CR LF. Unknown ids are ignored.
    virtual void send(PlayerId id, const std::string &text) = 0;
    // Offers (true) or withdraws (false) echoing by the server, which hides what the player types.
    virtual void setEcho(PlayerId id, bool serverEchoes) = 0;
    // Ends the connection once what was queued has gone out; the world has already forgotten it.
    virtual void disconnect(PlayerId id) = 0;
};

// The game: login, rooms, movement, talk. No sockets and no telnet; everything it says goes
// through WorldOutput, so tests can drive it directly.
class World {
public:
    explicit World(WorldOutput &output);

    // A new connection: greets it and asks for a name.
    void connected(PlayerId id);
    // One line the player typed (see LineReader).
    void lineTyped(PlayerId id, const Line &line);
    // The player's window size in characters; descriptions are wrapped to its width.
    void windowResized(PlayerId id, int columns, int rows);
    // The connection is gone, whatever the reason; harmless for unknown ids.
    void disconnected(PlayerId id);

    // Players who have finished logging in.
    std::size_t playingCount() const;

private:
    enum class Stage { Name, Password, Playing };
    struct Player {
        Stage stage = Stage::Name;
        std::string name;
        RoomId room = kStartRoom;
        int columns = 80;
        bool atPrompt = false; // the cursor sits after our prompt, not at a line start
    };

    void chooseName(PlayerId id, Player &player, const std::string &text);
    void enterWorld(PlayerId id, Player &player);
    void command(PlayerId id, Player &player, const std::string &text);
    void look(PlayerId id, Player &player);
    void move(PlayerId id, Player &player, Direction direction);
    void say(PlayerId id, Player &player, const std::string &text);
    void who(PlayerId id, Player &player);
    void quit(PlayerId id, Player &player);

    std::string describeRoom(PlayerId id, const Player &player) const;
    bool nameTaken(const std::string &name) const;
    // Sends `body` (whole lines) to a playing player with `markup` first and the prompt after.
    void deliver(PlayerId id, Player &player, const std::string &body, const std::string &markup = {});
    // Delivers to every playing player in `room` except `except`.
    void tellRoom(PlayerId except, RoomId room, const std::string &body, const std::string &markup = {});
    // Delivers to every playing player except `except`.
    void tellAll(PlayerId except, const std::string &body);
    void leave(PlayerId id);

    WorldOutput &m_output;
    std::map<PlayerId, Player> m_players;
};

} // namespace demo

// The demo world binary against raw socket clients: negotiation, several players at once, the
// rooms' tunes and effects, and clients that misbehave.

#include "DemoHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sys/wait.h>

namespace demotest {

namespace {

    const char ESC = '\x1b';

    std::string music(const std::string &tune) { return std::string(1, ESC) + "[{" + tune + ";0}"; }

    std::string effect(const std::string &name) { return std::string(1, ESC) + "[[" + name + ";1]"; }

    // Strips SGR sequences, which the room text carries for colour.
    std::string withoutColour(const std::string &text)
    {
        std::string plain;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ESC && i + 1 < text.size() && text[i + 1] == '[') {
                const auto end = text.find('m', i);
                if (end != std::string::npos) {
                    i = end;
                    continue;
                }
            }
            plain.push_back(text[i]);
        }
        return plain;
    }

    class DemoWorld : public testing::Test {
    protected:
        void SetUp() override { ASSERT_NE(server.port(), 0) << "the demo world did not start"; }

        void TearDown() override
        {
            // Exit status 0 after SIGTERM: no crash on the way, and in the sanitizer build no leak.
            const int status = server.stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }

        std::unique_ptr<DemoClient> player(const std::string &name)
        {
            auto client = std::make_unique<DemoClient>(server.port());
            EXPECT_TRUE(client->login(name)) << name << " could not log in:\n" << client->text();
            return client;
        }

        // A fresh player can still log in and look around.
        void expectWorldStillServes()
        {
            ASSERT_TRUE(server.running());
            auto probe = player("Probe");
            ASSERT_TRUE(probe->send("look\r\n"));
            EXPECT_TRUE(probe->waitFor("Exits:"));
        }

        DemoServer server;
    };

    TEST_F(DemoWorld, NegotiatesAndHidesOnlyThePassword)
    {
        DemoClient client(server.port(), DemoClient::Telnet::Answer, 40);
        ASSERT_TRUE(client.waitFor("known? "));
        EXPECT_TRUE(client.sawCommand("DO TTYPE"));
        EXPECT_TRUE(client.sawCommand("DO NAWS"));
        EXPECT_NE(client.text().find(std::string(1, ESC) + "[1;"), std::string::npos)
            << "banner without colour";
        EXPECT_FALSE(client.sawCommand("WILL ECHO")) << "the name is typed with the client's own echo";

        ASSERT_TRUE(client.send("Alice\r\n"));
        ASSERT_TRUE(client.waitFor("Password"));
        const std::size_t promptAt = client.text().rfind("Password");
        bool echoBeforePrompt = false;
        for (const auto &command : client.commands())
            echoBeforePrompt |= command.name == "WILL ECHO" && command.textOffset <= promptAt;
        EXPECT_TRUE(echoBeforePrompt);
        EXPECT_TRUE(client.sawCommand("SB TTYPE SEND"));

        ASSERT_TRUE(client.send("hunter2\r\n"));
        ASSERT_TRUE(client.waitFor("Welcome"));
        ASSERT_TRUE(client.waitFor("> "));
        EXPECT_TRUE(client.sawCommand("WONT ECHO"));
        EXPECT_NE(client.text().find(music("town")), std::string::npos) << "no tune for the start room";
        EXPECT_EQ(client.text().find("hunter2"), std::string::npos);

        // Lines end CR LF, and the room is wrapped to the 40 columns the client reported.
        const std::string &text = client.text();
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "bare LF at " << at;
        const std::string room = withoutColour(text.substr(text.find("Emberfall Town Square")));
        for (std::size_t start = 0, end; (end = room.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            std::size_t characters = 0;
            for (std::size_t i = start; i < end; ++i)
                characters += (static_cast<unsigned char>(room[i]) & 0xC0) != 0x80;
            EXPECT_LE(characters, 39u) << room.substr(start, end - start);
        }
    }

    TEST_F(DemoWorld, ClientWithoutTelnetStillPlays)
    {
        DemoClient client(server.port(), DemoClient::Telnet::Ignore);
        ASSERT_TRUE(client.login("Nc"));
        ASSERT_TRUE(client.send("look\r\n"));
        EXPECT_TRUE(client.waitFor("Exits: north, east and west."));
    }

    TEST_F(DemoWorld, NamesAreCheckedBeforeThePassword)
    {
        auto alice = player("Alice");
        DemoClient other(server.port());
        ASSERT_TRUE(other.waitFor("known? "));
        const struct {
            const char *typed;
            const char *answer;
        } cases[] = {
            { "x", "A name is 2 to 16 letters" },
            { "R2D2", "A name is 2 to 16 letters" },
            { "Abcdefghijklmnopq", "A name is 2 to 16 letters" },
            { "aLICE", "Someone called Alice is already here." },
        };
        for (const auto &c : cases) {
            ASSERT_TRUE(other.send(std::string(c.typed) + "\r\n"));
            EXPECT_TRUE(other.waitFor(c.answer)) << c.typed;
            EXPECT_TRUE(other.waitFor("known? ")) << c.typed;
        }
        EXPECT_FALSE(other.sawCommand("WILL ECHO"));
        ASSERT_TRUE(other.send("bOB\r\n"));
        EXPECT_TRUE(other.waitFor("Password"));
    }

    TEST_F(DemoWorld, EachRoomPlaysItsTuneAndEffect)
    {
        auto walker = player("Walker");
        const struct {
            const char *command;
            const char *title;
            const char *tune;
            const char *sound;
        } route[] = {
            { "north", "The Quiet Library", "OFF", "step" },
            { "s", "Emberfall Town Square", "town", "step" },
            { "W", "A Forest Path", "forest", "thunder" },
            { "south", "The Crypt", "crypt", "coin" },
            { "n", "A Forest Path", "forest", "thunder" },
            { "east", "Emberfall Town Square", "town", "step" },
            { "e", "The Gilded Wyvern", "tavern", "door" },
        };
        for (const auto &step : route) {
            ASSERT_TRUE(walker->send(std::string(step.command) + "\r\n"));
            ASSERT_TRUE(walker->waitFor(step.title)) << step.command;
            ASSERT_TRUE(walker->waitFor("> ")) << step.command;
            // The markup leads the answer, so the client finds it in the chunk it arrives in.
            const std::string &text = walker->text();
            const std::size_t answerAt = text.rfind(step.title);
            const std::string lead = music(step.tune) + effect(step.sound) + "\x1b[1m";
            ASSERT_GE(answerAt, lead.size());
            EXPECT_EQ(text.substr(answerAt - lead.size(), lead.size()), lead) << step.command;
        }
        ASSERT_TRUE(walker->send("north\r\nlook\r\n"));
        ASSERT_TRUE(walker->waitFor("You cannot go that way."));
        ASSERT_TRUE(walker->waitFor("The Gilded Wyvern"));
        ASSERT_TRUE(walker->waitFor("> "));
        const std::string afterMove = walker->text().substr(walker->text().rfind(effect("door")) + 1);
        EXPECT_EQ(afterMove.find(std::string(1, ESC) + "[{"), std::string::npos)
            << "look or a wall played music";
    }

    TEST_F(DemoWorld, SeveralPlayersMeetTalkAndLeave)
    {
        // All three connect before any logs in, so the world serves them interleaved.
        std::vector<std::unique_ptr<DemoClient>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<DemoClient>(server.port()));
            ASSERT_TRUE(clients.back()->waitFor("known? "));
        }
        const char *names[] = { "Alice", "Bob", "Carol" };
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(clients[i]->send(std::string(names[i]) + "\r\n"));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(clients[i]->waitFor("Password") && clients[i]->send("pw\r\n"));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(clients[i]->waitFor("Welcome") && clients[i]->waitFor("> "));
        DemoClient &alice = *clients[0], &bob = *clients[1], &carol = *clients[2];

        ASSERT_TRUE(alice.send("e\r\n") && alice.waitFor("The Gilded Wyvern"));
        ASSERT_TRUE(carol.waitFor("Alice leaves east."));
        ASSERT_TRUE(bob.send("east\r\n") && bob.waitFor("Also here: Alice."));
        // Alice sits at her prompt: news starts on a fresh line and ends with a new prompt.
        ASSERT_TRUE(alice.waitFor("> \r\nBob arrives.\r\n> "));

        ASSERT_TRUE(bob.send("say Well met, Brünhild!\r\n"));
        ASSERT_TRUE(bob.waitFor("You say, \"Well met, Brünhild!\""));
        ASSERT_TRUE(alice.waitFor(effect("bell")));
        ASSERT_TRUE(alice.waitFor("Bob says, \"Well met, Brünhild!\""));

        ASSERT_TRUE(carol.send("who\r\n") && carol.waitFor("3 players online."));
        const std::string whoList = carol.text().substr(carol.text().rfind("In Emberfall now:"));
        EXPECT_NE(whoList.find("Alice, in The Gilded Wyvern"), std::string::npos) << whoList;
        EXPECT_NE(whoList.find("Bob, in The Gilded Wyvern"), std::string::npos) << whoList;
        EXPECT_NE(whoList.find("Carol, in Emberfall Town Square"), std::string::npos) << whoList;
        EXPECT_EQ(carol.text().find("says"), std::string::npos) << "Carol heard talk from another room";

        ASSERT_TRUE(bob.send("quit\r\n"));
        EXPECT_TRUE(bob.waitFor("Farewell, Bob."));
        EXPECT_TRUE(bob.waitForClose());
        EXPECT_TRUE(alice.waitFor("Bob has left Emberfall."));
        ASSERT_TRUE(carol.send("who\r\n") && carol.waitFor("2 players online."));
    }

    TEST_F(DemoWorld, TypedEscapesNeverReachOtherPlayers)
    {
        auto alice = player("Alice");
        auto mallory = player("Mallory");
        ASSERT_TRUE(mallory->send("say \x1b[{evil;0}\x1b[[boom;1]\x1b[2J\x07\x9b\xc3( hi\r\n"));
        ASSERT_TRUE(alice->waitFor("Mallory says, \""));
        ASSERT_TRUE(alice->waitFor("\r\n"));
        const std::string said = alice->text().substr(alice->text().rfind("Mallory says"));
        const std::string line = said.substr(0, said.find("\r\n"));
        EXPECT_EQ(line.find("\x1b[{"), std::string::npos) << line;
        EXPECT_EQ(line.find("\x1b[["), std::string::npos) << line;
        EXPECT_EQ(line.find("\x1b[2J"), std::string::npos) << line;
        EXPECT_EQ(line.find('\x07'), std::string::npos) << line;
        EXPECT_NE(line.find("\xEF\xBF\xBD"), std::string::npos) << "invalid UTF-8 should show as U+FFFD";
        EXPECT_NE(line.find("hi"), std::string::npos) << line;
    }

    TEST_F(DemoWorld, BinaryGarbageNeitherCrashesNorWedges)
    {
        // Random bytes, then telnet abuse: a subnegotiation that never ends, and a compressed
        // stream started by the client that is not valid deflate data.
        std::mt19937 random(8);
        std::string garbage(256 * 1024, '\0');
        for (char &c : garbage)
            c = static_cast<char>(random() & 0xFF);
        const std::string endlessSub = "\xff\xfa\x18" + std::string(100 * 1024, 'x');
        const std::string badDeflate = std::string("\xff\xfa\x56\xff\xf0", 5) + std::string(4096, '\x55');
        for (const std::string *attack :
            std::vector<const std::string *> { &garbage, &endlessSub, &badDeflate }) {
            DemoClient vandal(server.port(), DemoClient::Telnet::Ignore);
            ASSERT_TRUE(vandal.waitFor("known? "));
            vandal.send(*attack); // may fail once the world has had enough of it
            vandal.send("\r\nlook\r\n");
            vandal.hangUp();
            expectWorldStillServes();
        }
    }

    TEST_F(DemoWorld, EndlessLineIsRefusedAndMemoryStaysBounded)
    {
        auto typist = player("Typist");
        const long before = server.residentKib();
        ASSERT_GT(before, 0);
        const std::string block(1 << 20, 'a');
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(typist->send(block)) << "after " << i << " MiB";
        ASSERT_TRUE(typist->send("\r\nlook\r\n"));
        EXPECT_TRUE(typist->waitFor("That line was too long and was ignored."));
        EXPECT_TRUE(typist->waitFor("Exits:"));
        const long after = server.residentKib();
        std::printf("resident memory: %ld KiB before, %ld KiB after a 64 MiB line\n", before, after);
        EXPECT_LT(after - before, 16 * 1024);
    }

    TEST_F(DemoWorld, PlayerWhoNeverReadsIsDroppedAndMemoryStaysBounded)
    {
        auto watcher = player("Watcher");
        DemoClient sleeper(server.port(), DemoClient::Telnet::Answer, 80, 4096);
        ASSERT_TRUE(sleeper.login("Sleeper"));
        const long before = server.residentKib();
        // Each look asks for a whole room description; sent without ever reading the answers.
        std::string looks;
        for (int i = 0; i < 1000; ++i)
            looks += "look\r\n";
        bool dropped = false;
        std::size_t sentBytes = 0;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (!dropped && std::chrono::steady_clock::now() < deadline) {
            std::size_t sent = 0;
            dropped = !sleeper.sendSome(looks, sent);
            sentBytes += sent;
            if (sent == 0 && !dropped)
                dropped = watcher->waitFor("Sleeper has left Emberfall.", std::chrono::milliseconds(200));
        }
        EXPECT_TRUE(dropped || watcher->waitFor("Sleeper has left Emberfall.")) << sentBytes << " bytes sent";
        const long after = server.residentKib();
        std::printf("resident memory: %ld KiB before, %ld KiB after %zu bytes of unread looks\n", before,
            after, sentBytes);
        EXPECT_LT(after - before, 16 * 1024);
        ASSERT_TRUE(watcher->send("who\r\n"));
        EXPECT_TRUE(watcher->waitFor("1 player online."));
    }

    TEST_F(DemoWorld, ClientsVanishingMidwayAreForgotten)
    {
        auto watcher = player("Watcher");
        {
            DemoClient early(server.port());
            early.hangUp(); // before even the banner
        }
        {
            DemoClient halfName(server.port());
            ASSERT_TRUE(halfName.waitFor("known? "));
            halfName.send("Ali");
            halfName.hangUp();
        }
        {
            auto talker = player("Talker");
            ASSERT_TRUE(watcher->waitFor("Talker has entered Emberfall."));
            talker->send("say hel");
            talker->hangUp();
            EXPECT_TRUE(watcher->waitFor("Talker has left Emberfall."));
        }
        {
            // Quits with its answers still queued, then resets: the world stops reading a quitting
            // client, so its next write meets the reset connection and must end it, not the process.
            DemoClient flooder(server.port(), DemoClient::Telnet::Answer, 80, 4096);
            ASSERT_TRUE(flooder.login("Flooder"));
            std::string looks;
            for (int i = 0; i < 300; ++i)
                looks += "look\r\n";
            ASSERT_TRUE(flooder.send(looks + "quit\r\n"));
            EXPECT_TRUE(watcher->waitFor("Flooder has left Emberfall."));
            flooder.hangUp(true);
        }
        ASSERT_TRUE(watcher->send("who\r\n"));
        EXPECT_TRUE(watcher->waitFor("1 player online."));
        EXPECT_EQ(watcher->text().find("Talker says"), std::string::npos) << "half a command was acted on";
        expectWorldStillServes();
    }

    TEST_F(DemoWorld, FullWorldTurnsNewcomersAwayPolitely)
    {
        std::vector<std::unique_ptr<DemoClient>> crowd;
        for (int i = 0; i < 64; ++i) {
            crowd.push_back(std::make_unique<DemoClient>(server.port()));
            ASSERT_TRUE(crowd.back()->waitFor("known? ")) << i;
        }
        DemoClient late(server.port());
        EXPECT_TRUE(late.waitFor("Emberfall is full"));
        EXPECT_TRUE(late.waitForClose());
        crowd.front()->hangUp();
        crowd.erase(crowd.begin());
        // Once a place is free the next newcomer gets in. The world may not have seen the hang-up
        // yet when this one connects, so knock until it answers.
        bool admitted = false;
        for (int attempt = 0; attempt < 100 && !admitted; ++attempt) {
            DemoClient next(server.port());
            admitted = next.waitFor("known? ", std::chrono::milliseconds(2000));
        }
        EXPECT_TRUE(admitted);
    }

} // namespace

} // namespace demotest

/*
 * Checks the rules by which a MIDI port name is taken as the box's. box_port::matches is run over
 * a table of names, last_match picks the index of the last port that matches, and describe_missing
 * builds the report line used when no port matches. A port matches when its name is exactly the
 * wanted name, or the wanted name followed by " MIDI " and decimal digits, with case and spacing
 * exact. A name of 31 characters also matches when it is the start of such a full name.
 */
#include "control/box_port_match.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using box_port::default_name;

TEST(BoxPortMatch, NamesThatAreAndAreNotTheBox) {
    const std::string box = default_name;
    const std::string nickname = "Studio A Left Rack DARU Box"; // 27 characters
    // Each row gives a port name, the wanted name and whether they should match; the wanted name
    // is the default box name unless the row uses a nickname.
    const struct {
        const char* name;
        std::string port;
        std::string wanted;
        bool expected;
    } rows[] = {
        {"windows_name", box, box, true},
        {"linux_first_port", box + " MIDI 1", box, true},
        {"linux_later_port", box + " MIDI 12", box, true},
        {"nickname", "Studio Box MIDI 2", "Studio Box", true},
        {"nickname_exact", "Studio Box", "Studio Box", true},
        {"other_case", "tcat dice evm platform", box, false},
        {"name_cut_short", "TCAT Dice EVM Platfor", box, false},
        {"further_characters", box + " 2", box, false},
        {"midi_without_number", box + " MIDI ", box, false},
        {"midi_without_space", box + " MIDI1", box, false},
        {"number_then_more", box + " MIDI 1a", box, false},
        {"midi_lower_case", box + " midi 1", box, false},
        {"two_spaces", box + "  MIDI 1", box, false},
        {"prefix_before", "2- " + box, box, false},
        {"empty_port", "", box, false},
        {"other_nickname", box + " MIDI 1", "Studio Box", false},
        // The MIDI API keeps 31 characters of a port's name, so a long
        // nickname comes out cut: a name of exactly that length is the start
        // of what it was.
        {"cut_in_midi", "Studio A Left Rack DARU Box MID", nickname, true},
        {"cut_in_number", "Long Nickname Of A Box MIDI 123", "Long Nickname Of A Box", true},
        {"cut_after_a_letter", "Long Nickname Of A Box MIDI 12a", "Long Nickname Of A Box", false},
        {"cut_after_number_start", "Long Nickname Of The Box MIDI 1", "Long Nickname Of The Box",
         true},
        {"cut_in_nickname", "An Extremely Long Box Nickname ",
         "An Extremely Long Box Nickname Here", true},
        {"cut_nickname_exact", "An Extremely Long Box Nickname H",
         "An Extremely Long Box Nickname Here", false}, // 32: not a listed length
        {"cut_other_box", "Studio A Left Rack DARU Box XYZ", nickname, false},
        {"cut_wrong_case", "Studio A Left Rack DARU Box mid", nickname, false},
        {"short_prefix_is_not_cut", "Studio A Left Rack", nickname, false},
        {"cut_two_byte_characters", "Stüdio A Left Rack DARU Box MID",
         "Stüdio A Left Rack DARU Box", true},
    };
    // In the cut rows, length decides: short_prefix_is_not_cut and cut_in_nickname are both starts
    // of the wanted name, but only the 31-character one matches. cut_after_a_letter fails because
    // no full name has a letter after its digits. cut_two_byte_characters is 31 characters, with ü
    // taking two bytes in UTF-8.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // SCOPED_TRACE puts the row's name on any failure, and the quoted port shows trailing
        // spaces such as the one in midi_without_number.
        EXPECT_EQ(box_port::matches(row.port, row.wanted), row.expected) << '"' << row.port << '"';
    }
}

// last_match returns the index of the last matching port, so when Windows lists two ports of one
// name the later one wins. A non-matching name after it does not count, and no match or an empty
// list gives nullopt.
TEST(BoxPortMatch, TheLastMatchingPortWins) {
    const std::string box = default_name;
    using list_t = std::vector<std::string>;
    const struct {
        const char* name;
        list_t ports;
        std::optional<std::size_t> expected;
    } rows[] = {
        {"no_ports", {}, std::nullopt},
        {"no_match", {"Midi Through Port-0", box + " 2"}, std::nullopt},
        {"only_port", {box}, 0},
        {"windows_same_names", {box, "Midi Through Port-0", box}, 2},
        {"linux_ports", {box + " MIDI 1", box + " MIDI 2", "Midi Through Port-0"}, 1},
        {"both_forms", {box + " MIDI 1", box}, 1},
        {"non_match_after", {box, box + " 2"}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(box_port::last_match(row.ports, box), row.expected);
    }
}

// describe_missing names both accepted forms, with <n> standing for the digits, then lists every
// port of that direction in quotes separated by commas, or none when the list is empty.
TEST(BoxPortMatch, TheMissingPortLineSaysWhatWasSoughtAndWhatIsThere) {
    EXPECT_EQ(box_port::describe_missing("Studio Box", "output", {}),
              "no MIDI output port named \"Studio Box\" or \"Studio Box MIDI <n>\"; "
              "output ports found: none");
    EXPECT_EQ(box_port::describe_missing("Studio Box", "input",
                                         {"Midi Through Port-0", "TCAT Dice EVM Platform MIDI 1"}),
              "no MIDI input port named \"Studio Box\" or \"Studio Box MIDI <n>\"; "
              "input ports found: \"Midi Through Port-0\", \"TCAT Dice EVM Platform MIDI 1\"");
}

} // namespace

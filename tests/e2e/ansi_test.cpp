// SPDX-License-Identifier: MIT
// Descriptions as their authors drew them: with --ansi an archive's FILE_ID.ANS is stored as
// NAME.ANS and shown through ANSI.SYS in place of its FILE_ID.DIZ, its SAUCE record never;
// with --codepage=866 a Russian description shows its Cyrillic letters on the screen and in
// the transcript. Without the options the same archives show as they always did.
#include "e2e_common.hpp"

namespace e2e {
namespace {

const std::string kEsc = "\x1b";
// ANSI art as FILE_ID.ANS files have it: colours, blocks, a cursor move, and behind the end
// mark a SAUCE record whose bytes must never show.
const std::string kArt = kEsc + "[0;1;33;44m ANSI TITLE " + kEsc + "[0m\r\n" + kEsc + "[31m" +
                         "\xDB\xDB\xDB" + kEsc + "[5C" + kEsc + "[32;47mgreen on white" + kEsc +
                         "[0m\r\n";
const std::string kSauce = "\x1aSAUCE00SAUCE TITLE HERE" + std::string(100, ' ');
const std::string kPlain = "plain words of the DIZ\r\n";

void make_art_folder(const TempDir& dir) {
    make_archive(dir / "ART.ZIP", {{"FILE_ID.DIZ", kPlain}, {"FILE_ID.ANS", kArt + kSauce}},
                 Tool::InfoZip);
    make_archive(dir / "PLAIN.ZIP", {{"FILE_ID.DIZ", "only a DIZ here\r\n"}}, Tool::InfoZip);
}

TEST(Ansi, AnAnsiDescriptionIsStoredAndShownInColour) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_art_folder(dir);
    Terminal t(kelpot_options(dir.path(), {"--ansi"}));
    // What ever shows while the job runs.
    bool plain_shown = false, sauce_shown = false, raw_codes = false, not_found = false;
    t.watch([&] {
        plain_shown = plain_shown || t.text_on_screen("plain words of the DIZ");
        sauce_shown = sauce_shown || t.text_on_screen("SAUCE");
        raw_codes = raw_codes || t.text_on_screen("[0;1;33;44m");
        not_found = not_found || t.text_on_screen("no such file");
    });
    ASSERT_TRUE(wait_for_question(t));
    t.send("y");
    ASSERT_TRUE(t.wait_for_text(kReportPrompt, seconds(30)));
    EXPECT_EQ(colours_of(t, "ANSI TITLE"), fg_bg(colour::yellow, colour::blue)) << t.dump();
    const auto blocks = t.find_text("███");
    ASSERT_TRUE(blocks) << t.dump();
    EXPECT_EQ(t.cell(blocks->first, blocks->second).fg, (Rgb{170, 0, 0}));
    // Five columns forward from the blocks, then the text in its own colours.
    EXPECT_EQ(t.text_at(blocks->first, blocks->second + 8, 14), "green on white") << t.dump();
    EXPECT_EQ(colours_of(t, "green on white"), fg_bg(Rgb{0, 170, 0}, Rgb{170, 170, 170}));
    EXPECT_TRUE(t.text_on_screen("only a DIZ here")) << t.dump();
    ASSERT_TRUE(finish_report(t, seconds(30)));
    ASSERT_EQ(finish_closing(t, dir.path()), exit_code(0));
    EXPECT_FALSE(plain_shown);
    EXPECT_FALSE(sauce_shown);
    EXPECT_FALSE(raw_codes);
    EXPECT_FALSE(not_found);

    const auto files = folder_contents(dir.path());
    EXPECT_EQ(files.at("ART.ANS"), kArt + kSauce);
    EXPECT_EQ(files.at("ART.DIZ"), kPlain);
    EXPECT_EQ(files.at("PLAIN.DIZ"), "only a DIZ here\r\n");
    EXPECT_FALSE(files.contains("PLAIN.ANS"));
    EXPECT_FALSE(files.contains("FILE_ID.ANS"));
    EXPECT_FALSE(files.contains("FILE_ID.DIZ"));
}

TEST(Ansi, WithoutTheOptionTheDizIsShownAndNoAnsiFileMade) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_art_folder(dir);
    Terminal t(kelpot_options(dir.path()));
    ASSERT_TRUE(wait_for_question(t));
    t.send("y");
    ASSERT_TRUE(t.wait_for_text(kReportPrompt, seconds(30)));
    EXPECT_TRUE(t.text_on_screen("plain words of the DIZ")) << t.dump();
    EXPECT_FALSE(t.text_on_screen("ANSI TITLE")) << t.dump();
    ASSERT_TRUE(finish_report(t, seconds(30)));
    ASSERT_EQ(finish_closing(t, dir.path()), exit_code(0));
    const auto files = folder_contents(dir.path());
    EXPECT_FALSE(files.contains("ART.ANS"));
    EXPECT_FALSE(files.contains("FILE_ID.ANS"));
}

// An archive with only an ANSI description gets the placeholder DIZ and its log line, and
// its art is stored and shown; an old NAME.ANS is replaced by a new one and otherwise kept.
TEST(Ansi, OldAndMissingDescriptionsBesideTheArt) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "ONLYANS.ZIP", {{"FILE_ID.ANS", kArt}}, Tool::InfoZip);
    make_archive(dir / "NEWART.ZIP", {{"FILE_ID.DIZ", kPlain}, {"FILE_ID.ANS", kArt}},
                 Tool::InfoZip);
    make_archive(dir / "KEEP.ZIP", {{"FILE_ID.DIZ", kPlain}}, Tool::InfoZip);
    write_file(dir / "NEWART.ANS", "old art\r\n");
    write_file(dir / "KEEP.ANS", "the keeper's own\r\n");
    Terminal t(kelpot_options(dir.path(), {"--ansi"}));
    ASSERT_TRUE(wait_for_question(t));
    t.send("y");
    ASSERT_TRUE(finish_report(t, seconds(30)));
    ASSERT_EQ(finish_closing(t, dir.path()), exit_code(1));
    const auto files = folder_contents(dir.path());
    EXPECT_EQ(files.at("ONLYANS.ANS"), kArt);
    EXPECT_EQ(files.at("ONLYANS.DIZ"), "ONLYANS -Contains NO FILE_ID.DIZ\r\n");
    EXPECT_EQ(files.at("KELPOT.ERR"),
              "ONLYANS.ZIP -Contains NO FILE_ID.DIZ!  ALSO check if ZIP is corrupt.\r\n");
    EXPECT_EQ(files.at("NEWART.ANS"), kArt);
    EXPECT_EQ(files.at("KEEP.ANS"), "the keeper's own\r\n");
    EXPECT_FALSE(files.contains("FILE_ID.ANS"));
}

// Art made for bright backgrounds (iCE colours): blink is a bright background with --ice.
TEST(Ansi, BlinkIsABrightBackgroundWithIce) {
    KELPOT_E2E_REQUIRE_BINARIES();
    for (const bool ice : {false, true}) {
        TempDir dir;
        make_archive(dir / "ICE.ZIP",
                     {{"FILE_ID.DIZ", "x\r\n"},
                      {"FILE_ID.ANS", kEsc + "[5;33;44mICE ART" + kEsc + "[0m\r\n"}},
                     Tool::InfoZip);
        std::vector<std::string> args{"--ansi"};
        if (ice) args.emplace_back("--ice");
        Terminal t(kelpot_options(dir.path(), args));
        ASSERT_TRUE(wait_for_question(t));
        t.send("y");
        ASSERT_TRUE(t.wait_for_text(kReportPrompt, seconds(30)));
        EXPECT_EQ(colours_of(t, "ICE ART"),
                  fg_bg(Rgb{170, 85, 0}, ice ? colour::light_blue : colour::blue))
            << t.dump();
        ASSERT_TRUE(finish_report(t, seconds(30)));
        ASSERT_EQ(finish_closing(t, dir.path()), exit_code(0));
    }
}

// TYPE of the ANSI description without ANSI.SYS: the codes as DOS showed them.
TEST(Ansi, AnAnsiTextWithoutTheDriverShowsItsCodes) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "RAW.ZIP", {{"FILE_ID.DIZ", kEsc + "[1;33mcoloured?\r\n"}}, Tool::InfoZip);
    Terminal t(kelpot_options(dir.path()));
    ASSERT_TRUE(wait_for_question(t));
    t.send("y");
    ASSERT_TRUE(t.wait_for_text(kReportPrompt, seconds(30)));
    EXPECT_TRUE(t.text_on_screen("←[1;33mcoloured?")) << t.dump();
    ASSERT_TRUE(finish_report(t, seconds(30)));
    ASSERT_EQ(finish_closing(t, dir.path()), exit_code(0));
}

const std::string kRussian =
    "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!\r\n";  // "Привет, мир!" in code page 866

TEST(CodePage, ACyrillicDescriptionShowsItsLettersOnTheScreen) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "RUS.ZIP", {{"FILE_ID.DIZ", kRussian}}, Tool::InfoZip);
    Terminal t(kelpot_options(dir.path(), {"--codepage=866"}));
    ASSERT_TRUE(wait_for_question(t));
    t.send("y");
    ASSERT_TRUE(t.wait_for_text(kReportPrompt, seconds(30)));
    EXPECT_TRUE(t.text_on_screen("Привет, мир!")) << t.dump();
    ASSERT_TRUE(finish_report(t, seconds(30)));
    ASSERT_EQ(finish_closing(t, dir.path()), exit_code(0));
    EXPECT_EQ(read_file(dir / "RUS.DIZ"), kRussian);
}

TEST(CodePage, ACyrillicDescriptionShowsItsLettersInTheTranscript) {
    KELPOT_E2E_REQUIRE_BINARIES();
    TempDir dir;
    make_archive(dir / "RUS.ZIP", {{"FILE_ID.DIZ", kRussian}}, Tool::InfoZip);
    auto transcript = [&](const std::string& option) {
        const std::string out = (dir / "out.txt").string();
        const int status =
            run_shell("cd " + shell_quote(dir.path().string()) + " && echo y | env -u COMSPEC " +
                      "KELPOT_DISPLAY=none timeout 60 " + shell_quote(kelpot_binary().string()) +
                      " " + option + " > " + shell_quote(out) + " 2>/dev/null");
        EXPECT_EQ(status, 0) << option;
        std::string text = read_file(out);
        std::filesystem::remove(out);
        return text;
    };
    EXPECT_NE(transcript("--codepage=866").find("\nПривет, мир!\n"), std::string::npos);
    // Code page 437 shows the same bytes as its own characters.
    EXPECT_NE(transcript("").find("\nÅα¿óÑΓ, ¼¿α!\n"), std::string::npos);
}

}  // namespace
}  // namespace e2e

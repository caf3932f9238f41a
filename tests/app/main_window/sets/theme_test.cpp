/*
 * Checks the theme style sheets against a JSON reference table and the theme combo of the main
 * window. parse_sheet splits a sheet into selector-and-declaration rules and fails the test on any
 * text it cannot place, while expected_rules builds the same shape from one column of the
 * reference. Window tests redirect chord sets to a temporary file and clear the application style
 * sheet in TearDown, since set_theme changes qApp's sheet for every later test. Two tests grab
 * button images and compare one pixel per theme.
 */
#include "app/common/availability.h"
#include "app/main_window/tonvale_gui.h"
#include "app/styles/themes.h"
#include "sets_test_support.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using namespace tonvale;
using tonvale::styles::THEMES;

namespace {

struct Rule {
    QString selector;
    std::vector<std::pair<QString, QString>> declarations;
    // Defaulted equality lets EXPECT_EQ compare rules field by field.
    bool operator==(const Rule&) const = default;
};

// gtest finds PrintTo by argument-dependent lookup, so failures print rules readably.
void PrintTo(const Rule& rule, std::ostream* os)
{
    *os << rule.selector.toStdString() << " {";
    for (const auto& [property, value] : rule.declarations)
        *os << " " << property.toStdString() << ": " << value.toStdString() << ";";
    *os << " }";
}

// "selector { property: value; … }" rules in order; anything else fails the test.
std::vector<Rule> parse_sheet(const QString& sheet)
{
    // Lazy selector up to the first brace, then a body with no braces; nested braces do not match.
    static const QRegularExpression rule_re(QStringLiteral(R"(\s*([^{}]+?)\s*\{([^{}]*)\})"));
    std::vector<Rule> rules;
    qsizetype at = 0;
    for (auto it = rule_re.globalMatch(sheet); it.hasNext();) {
        const auto match = it.next();
        // Each match must start where the last one ended, so any text between rules fails.
        EXPECT_EQ(match.capturedStart(), at)
            << "unparsed text before " << match.captured(1).toStdString();
        at = match.capturedEnd();
        Rule rule{match.captured(1), {}};
        const QString body = match.captured(2).trimmed();
        // The last declaration must end with a semicolon.
        EXPECT_TRUE(body.endsWith(';')) << rule.selector.toStdString();
        for (const QString& declaration : body.split(';', Qt::SkipEmptyParts)) {
            if (declaration.trimmed().isEmpty())
                continue;
            // Splits at the first colon only, so a value that itself holds a colon stays whole.
            const qsizetype colon = declaration.indexOf(':');
            EXPECT_GT(colon, 0) << declaration.toStdString();
            rule.declarations.emplace_back(declaration.left(colon).trimmed(),
                                           declaration.mid(colon + 1).trimmed());
        }
        rules.push_back(rule);
    }
    // Anything after the last rule apart from whitespace fails.
    EXPECT_TRUE(sheet.mid(at).trimmed().isEmpty()) << "trailing text";
    return rules;
}

// The rules one column of the reference table gives (column 1 = first theme).
std::vector<Rule> expected_rules(const nlohmann::json& table, std::size_t column)
{
    std::vector<Rule> rules;
    for (const auto& rule : table) {
        Rule r{QString::fromStdString(rule["selector"].get<std::string>()), {}};
        // Each property is an array: element 0 is the name, then one value per theme; null means
        // that theme leaves it out, so column 2 reads the second theme's values.
        for (const auto& property : rule["properties"])
            if (!property[column].is_null())
                r.declarations.emplace_back(
                    QString::fromStdString(property[0].get<std::string>()),
                    QString::fromStdString(property[column].get<std::string>()));
        // A rule is kept even when every declaration was null.
        rules.push_back(r);
    }
    return rules;
}

QStringList combo_items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

class ThemeTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScopedChordSetsPath redirect{dir.filePath("chord_sets.json")};

    void TearDown() override { qApp->setStyleSheet(QString()); }
};

}  // namespace

TEST(ThemeSheets, EachSheetHasTheReferenceRulesInOrder)
{
    const auto reference = test::read_json("theme_rules.json");
    ASSERT_EQ(THEMES.size(), 3u);
    for (std::size_t t = 0; t < THEMES.size(); ++t) {
        SCOPED_TRACE(THEMES[t].name.toStdString());
        // Theme names must match the reference list in the same order.
        EXPECT_EQ(THEMES[t].name.toStdString(), reference["themes"][t].get<std::string>());
        const std::vector<Rule> rules = parse_sheet(THEMES[t].style_sheet);
        const std::vector<Rule> want = expected_rules(reference["rules"], t + 1);
        // The count is asserted before rules[i] is indexed; a mismatch ends this test at once.
        ASSERT_EQ(rules.size(), 11u);
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(rules[i], want[i]);
    }
}

TEST(ThemeSheets, PianoSheetHasItsSevenRules)
{
    const auto reference = test::read_json("theme_rules.json");
    const std::vector<Rule> rules = parse_sheet(styles::load_stylesheet());
    // Column 1 is the only value column used for the piano rules.
    EXPECT_EQ(rules, expected_rules(reference["piano_rules"], 1));
    EXPECT_EQ(rules.size(), 7u);
}

TEST(ThemeSheets, LookupByExactName)
{
    ASSERT_NE(styles::theme_style_sheet("Arctic Light"), nullptr);
    EXPECT_EQ(*styles::theme_style_sheet("Arctic Light"), THEMES[1].style_sheet);
    // Lookup is exact: different case or an empty name gives nullptr.
    EXPECT_EQ(styles::theme_style_sheet("arctic light"), nullptr);
    EXPECT_EQ(styles::theme_style_sheet(""), nullptr);
}

TEST_F(ThemeTest, ComboListsTheThemesAndDarkKnightIsAppliedAtStart)
{
    // HAS_THEMES must be on for the combo to exist.
    ASSERT_TRUE(HAS_THEMES);
    TonvaleGUI w;
    ASSERT_NE(w.theme_combo, nullptr);
    EXPECT_EQ(combo_items(w.theme_combo),
              (QStringList{"Dark Knight", "Arctic Light", "Retro Groove"}));
    EXPECT_EQ(w.theme_combo->currentText(), "Dark Knight");
    EXPECT_EQ(qApp->styleSheet(), THEMES[0].style_sheet);

    // "Theme:" and the combo sit at the right end of the top bar.
    auto* top_bar = qobject_cast<QBoxLayout*>(w.central_widget->layout()->itemAt(0)->layout());
    ASSERT_NE(top_bar, nullptr);
    ASSERT_EQ(top_bar->count(), 3);
    EXPECT_NE(top_bar->itemAt(0)->spacerItem(), nullptr);
    auto* label = qobject_cast<QLabel*>(top_bar->itemAt(1)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Theme:");
    EXPECT_EQ(top_bar->itemAt(2)->widget(), w.theme_combo);
}

TEST_F(ThemeTest, ChoosingInTheComboAndByNameAgree)
{
    TonvaleGUI w;
    w.theme_combo->setCurrentText("Arctic Light");
    EXPECT_EQ(qApp->styleSheet(), THEMES[1].style_sheet);
    w.set_theme("Retro Groove");
    EXPECT_EQ(qApp->styleSheet(), THEMES[2].style_sheet);
    EXPECT_EQ(w.theme_combo->currentText(), "Retro Groove");
}

TEST_F(ThemeTest, UnknownNameChangesNothing)
{
    TonvaleGUI w;
    w.set_theme("Arctic Light");
    // Unknown, differently cased and empty names all leave sheet and combo on the last valid
    // theme.
    for (const QString& name : {QString("Neon"), QString("dark knight"), QString()}) {
        w.set_theme(name);
        EXPECT_EQ(qApp->styleSheet(), THEMES[1].style_sheet);
        EXPECT_EQ(w.theme_combo->currentText(), "Arctic Light");
    }
}

TEST_F(ThemeTest, WithoutTheThemeTableThereIsNoComboAndNoSheet)
{
    // ScopedFlag sets HAS_THEMES to false for this test only.
    ScopedFlag no_themes(HAS_THEMES, false);
    TonvaleGUI w;
    EXPECT_EQ(w.theme_combo, nullptr);
    EXPECT_EQ(qApp->styleSheet(), QString());
    w.set_theme("Dark Knight");
    EXPECT_EQ(qApp->styleSheet(), QString());
    auto* top_bar = w.central_widget->layout()->itemAt(0)->layout();
    // Without themes the top bar keeps only its spacer.
    ASSERT_EQ(top_bar->count(), 1);
    EXPECT_NE(top_bar->itemAt(0)->spacerItem(), nullptr);
}

// The accent rule reaches the analyze button by its object name in every
// theme, while ordinary buttons keep the plain button colour.
TEST_F(ThemeTest, AnalyzeButtonWearsTheAccentInEveryTheme)
{
    TonvaleGUI w;
    EXPECT_EQ(w.analyze_button->objectName(), "analyzeButton");
    // With a recording, so the button is enabled: a disabled one looks disabled.
    w.current_audio_file = QString("/music/song.flac");
    w._update_ui_state();
    w.show();
    QApplication::processEvents();

    struct Case {
        const char* theme;
        QColor accent;  // near the left edge, inside the border
        QColor plain;
    };
    const Case cases[] = {
        {"Dark Knight", QColor("#ff4dd2"), QColor("#121722")},
        {"Arctic Light", QColor("#0078d4"), QColor("#f6f8fa")},
        {"Retro Groove", QColor("#f4a261"), QColor("#7a5c49")},
    };
    // Each channel may differ by at most 12.
    const auto close_to = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
               std::abs(a.blue() - b.blue()) <= 12;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        w.set_theme(c.theme);
        QApplication::processEvents();
        const QImage accent = w.analyze_button->grab().toImage();
        const QImage plain = w.load_button->grab().toImage();
        // Sampled 4 pixels from the left edge at mid-height, inside the border.
        const QColor accent_pixel = accent.pixelColor(4, accent.height() / 2);
        const QColor plain_pixel = plain.pixelColor(4, plain.height() / 2);
        EXPECT_TRUE(close_to(accent_pixel, c.accent)) << accent_pixel.name().toStdString();
        EXPECT_TRUE(close_to(plain_pixel, c.plain)) << plain_pixel.name().toStdString();
    }
}

// Disabled buttons must not look like enabled ones, in any theme.
TEST_F(ThemeTest, DisabledButtonsLookDisabledInEveryTheme)
{
    TonvaleGUI w;
    w.show();
    QApplication::processEvents();
    for (const auto& theme : THEMES) {
        SCOPED_TRACE(theme.name.toStdString());
        w.set_theme(theme.name);
        for (QPushButton* button : {w.play_button, w.analyze_button}) {
            button->setEnabled(true);
            QApplication::processEvents();
            const QImage on = button->grab().toImage();
            button->setEnabled(false);
            QApplication::processEvents();
            const QImage off = button->grab().toImage();
            const QPoint inside(4, on.height() / 2);
            // The same pixel enabled and disabled must differ.
            EXPECT_NE(on.pixelColor(inside), off.pixelColor(inside))
                << button->text().toStdString() << ": the same background";
        }
    }
}

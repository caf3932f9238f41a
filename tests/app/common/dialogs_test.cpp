/*
 * Checks the recorder that ScopedRecordingDialogs installs in place of tonvale::dialogs().
 * Scripted replies are used in order for each dialog kind, and an unscripted call answers No,
 * Cancel or no value. Every call is logged. Leaving the scope puts the Qt dialogs back.
 */
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

using tonvale::RecordingDialogs;
using tonvale::ScopedRecordingDialogs;

TEST(RecordingDialogs, RecordsAndAnswersScriptedReplies)
{
    ScopedRecordingDialogs rec;
    rec->question_replies = {true};
    rec->file_replies = {QStringLiteral("/tmp/x.mid")};
    rec->text_replies = {QStringLiteral("Dm7")};

    auto& d = tonvale::dialogs();
    d.information(nullptr, "Saved", "done");
    EXPECT_TRUE(d.question(nullptr, "Overwrite?", "Replace?"));
    // The single scripted question reply was used by the call before.
    EXPECT_FALSE(d.question(nullptr, "Delete?", "Sure?"));  // unscripted → No
    EXPECT_EQ(d.save_file(nullptr, "Save", "", ""), QStringLiteral("/tmp/x.mid"));
    EXPECT_TRUE(d.open_file(nullptr, "Open", "", "").isEmpty());  // unscripted → Cancel
    EXPECT_EQ(d.text_input(nullptr, "Edit Chord", "Chord:", "C").value(), QStringLiteral("Dm7"));
    EXPECT_FALSE(d.text_input(nullptr, "Edit Chord", "Chord:", "C").has_value());

    // Seven calls above, including the information box, all logged in call order.
    ASSERT_EQ(rec->shown.size(), 7u);
    EXPECT_EQ(rec->shown[0].kind, RecordingDialogs::Kind::Information);
    EXPECT_EQ(rec->shown[0].title, QStringLiteral("Saved"));
    EXPECT_EQ(rec->count(RecordingDialogs::Kind::Question), 2);
}

TEST(RecordingDialogs, ScopeRestoresRealDialogs)
{
    tonvale::Dialogs* before = &tonvale::dialogs();
    {
        ScopedRecordingDialogs rec;
        EXPECT_NE(&tonvale::dialogs(), before);
    }
    // The dynamic_cast shows that the restored object is a QtDialogs, not just something other
    // than the recorder.
    EXPECT_NE(dynamic_cast<tonvale::QtDialogs*>(&tonvale::dialogs()), nullptr);
}

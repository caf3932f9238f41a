/*
 * Reads, parses, merges and writes the chord-set JSON file, and moves an older file beside the
 * program into the user's data folder. Loading runs read_chord_set_file and then parse_chord_sets,
 * whose event-driven reader builds the ordered name-to-chords list and reports the first set that
 * is wrong. Saving takes the lock file, rereads the file through _current_content, lays the
 * window's changed and deleted sets over it with put_set and remove_set, and writes
 * serialize_chord_sets output through a QSaveFile. A failed load sets backup_pending_ and
 * load_failure_; a later successful save clears both.
 */
#include "chord_set_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include "core/io/regular_file.h"

#include <nlohmann/json.hpp>
#include <unicode/stringoptions.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace tonvale {

namespace {

using Json = nlohmann::ordered_json;

// Process-wide path for chord_sets_path; an empty optional means the standard location.
// ScopedChordSetsPath saves and restores it, so guards can nest.
std::optional<QString> g_path_override;

// The default Writer: a short write counts as a failure, and save then reports errorString and
// cancels the file.
bool plain_write(QSaveFile& file, const QByteArray& bytes)
{
    return file.write(bytes) == bytes.size();
}

// Passes the length explicitly, so embedded NUL characters survive into the std::string.
std::string std_text(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

enum class FileKind { Missing, Regular, Other };

// stat follows links, so a link to a regular file counts as Regular. ENOENT or ENOTDIR mean
// nothing is there; any other stat failure, such as denied access, counts as Other, which callers
// neither replace nor keep as a backup.
FileKind file_kind(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Other;
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
}

// LockFailedError means another holder kept the lock past the timeout; every other lock error is
// reported as a failure to create the file.
QString lock_error_text(const QLockFile& lock, const QString& lock_path)
{
    if (lock.error() == QLockFile::LockFailedError)
        return QStringLiteral("another window or program is saving chord sets (lock file %1)")
            .arg(lock_path);
    return QStringLiteral("could not create the lock file %1").arg(lock_path);
}

}  // namespace

ChordSetNameTaken::ChordSetNameTaken(const QString& name, QStringList chords_on_disk)
    : ChordSetError(std_text(QStringLiteral("a set named '%1' was saved meanwhile").arg(name))),
      name_(name), chords_(std::move(chords_on_disk))
{
}

std::optional<QByteArray> read_chord_set_file(const QString& path)
{
    // stat here only separates "nothing there" from everything else; any other result, a failed
    // stat included, goes on to read_regular_file, which decides whether to refuse the file.
    const std::string native = QFile::encodeName(path).toStdString();
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return std::nullopt;
    try {
        const std::vector<std::uint8_t> bytes =
            theory::read_regular_file(native, MAX_CHORD_SETS_FILE_BYTES);
        return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    } catch (const theory::FileAccessError& e) {
        // The reason alone: whoever reports it names the file.
        const std::string text = e.what();
        // For native "/x/c.json", a message "cannot read '/x/c.json': <reason>" becomes
        // "<reason>"; a message in any other form passes through whole.
        const std::string prefix = "cannot read '" + native + "': ";
        throw ChordSetError(text.starts_with(prefix) ? text.substr(prefix.size()) : text);
    }
}

void ChordSetEdits::put(const QString& name, const QStringList& chords)
{
    // A put cancels an earlier delete of the same name, so the latest action wins; put_set keeps a
    // changed name at its first place.
    deleted.removeAll(name);
    put_set(changed, name, chords);
}

void ChordSetEdits::remove(const QString& name)
{
    // A delete drops any pending change and records the name once, so remove, put, remove leaves
    // only the delete.
    remove_set(changed, name);
    if (!deleted.contains(name))
        deleted.append(name);
}

void ChordSetEdits::clear()
{
    changed.clear();
    deleted.clear();
}

QByteArray native_line_ending()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

QByteArray serialize_chord_sets(const ChordSetMap& sets, const QByteArray& line_ending)
{
    Json root = Json::object();
    // The names are unique already; the ordered object's own insert would search them one
    // by one, which makes a file of thousands of sets slow to write.
    auto& members = static_cast<Json::object_t::Container&>(root.get_ref<Json::object_t&>());
    // Appending straight to the ordered map's vector skips its key search, so the output order is
    // exactly the map's order and the names must already be unique.
    members.reserve(sets.size());
    for (const auto& [name, chords] : sets) {
        Json list = Json::array();
        for (const QString& chord : chords)
            list.push_back(std_text(chord));
        members.emplace_back(std_text(name), std::move(list));
    }
    // Line breaks inside names are escaped, so every raw '\n' is a line end.
    const std::string text = root.dump(2, ' ', true);
    QByteArray bytes = QByteArray::fromStdString(text);
    // Each raw LF is turned into the given ending; a pretty-printed object of one set with one
    // chord has four LFs, giving four CR LF pairs on Windows.
    if (line_ending != "\n")
        bytes.replace('\n', line_ending);
    return bytes;
}

namespace {

// Qt's plain UTF-8 decoding drops a leading U+FEFF, which would make "\uFEFFVerse" load as
// "Verse" and collide with a set of that name.
QString text_of(const std::string& utf8)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// Builds the sets from the JSON reader's events. Names are looked up by hash, so a file of
// thousands of sets reads in linear time (the ordered JSON object searches its names one by
// one). A repeated name's later value replaces the earlier one at the first one's place. A
// value of the wrong type is reported only when the whole text is valid JSON, so a syntax
// error always wins, and then the first set in file order that is wrong.
class ChordSetReader final : public nlohmann::json_sax<Json> {
public:
    // Every non-string value goes to _scalar, which records an error by depth; returning true
    // keeps parsing, so a later syntax error still wins.
    bool null() override { return _scalar("null"); }
    bool boolean(bool) override { return _scalar("boolean"); }
    bool number_integer(number_integer_t) override { return _scalar("number"); }
    bool number_unsigned(number_unsigned_t) override { return _scalar("number"); }
    bool number_float(number_float_t, const string_t&) override { return _scalar("number"); }
    bool binary(binary_t&) override { return _scalar("binary"); }

    bool string(string_t& value) override
    {
        // Only strings directly inside a set's list are chord names; a string anywhere else is a
        // value of the wrong type.
        if (_in_set_list())
            entries_[current_].chords.append(text_of(value));
        else
            _scalar("string");
        return true;
    }

    bool start_object(std::size_t) override
    {
        // depth_ counts open containers: 0 outside, 1 inside the top object, 2 inside a set's
        // list. Only the outermost object is valid; any nested object is an error.
        if (depth_ == 0)
            top_is_object_ = true;
        else
            _scalar("object");
        ++depth_;
        return true;
    }

    bool end_object() override
    {
        --depth_;
        return true;
    }

    bool start_array(std::size_t) override
    {
        // Only an array directly under the top object is a set's list. An array at the top, or one
        // inside a list, is recorded as an error by _scalar.
        if (top_is_object_ && depth_ == 1)
            in_list_ = true;
        else
            _scalar("array");
        ++depth_;
        return true;
    }

    bool end_array() override
    {
        --depth_;
        // Only closing a set's list clears in_list_; closing an array nested inside a list returns
        // to depth 2 and leaves it set, so later strings still count as chords.
        if (depth_ == 1)
            in_list_ = false;
        return true;
    }

    bool key(string_t& name) override
    {
        // Keys of nested objects are ignored; those objects were already reported when they
        // opened.
        if (!top_is_object_ || depth_ != 1)
            return true;
        QString text = text_of(name);
        // A new name gets the next entry; a repeated one reuses its first entry. Example:
        // {"A":["C"],"B":[],"A":["G"]} gives A:[G] then B:[].
        const auto [it, added] = index_.try_emplace(text, entries_.size());
        if (added)
            entries_.push_back({name, std::move(text), {}, {}});
        current_ = it->second;
        // A repeated name starts over: only its last value counts.
        entries_[current_].chords.clear();
        entries_[current_].error.clear();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override
    {
        // Keeps the parser's message and returns false, which stops parsing and makes sax_parse
        // return false.
        syntax_error_ = e.what();
        return false;
    }

    // Reports in this order: syntax error, then a top-level type error, then the first entry in
    // file order that has an error. Rvalue-qualified because it moves the entries out.
    ChordSetMap result(bool parsed) &&
    {
        if (!parsed)
            throw ChordSetError(syntax_error_.empty() ? std::string("the file is not JSON")
                                                      : syntax_error_);
        if (!top_error_.empty())
            throw ChordSetError(top_error_);
        ChordSetMap sets;
        sets.reserve(entries_.size());
        for (Entry& entry : entries_) {
            if (!entry.error.empty())
                throw ChordSetError(entry.error);
            sets.emplace_back(std::move(entry.text), std::move(entry.chords));
        }
        return sets;
    }

private:
    struct Entry {
        std::string name;  // as in the file, for messages
        QString text;
        QStringList chords;
        std::string error;
    };

    bool _in_set_list() const { return top_is_object_ && in_list_ && depth_ == 2; }

    // A value other than a chord name where it is met; nested values of a wrong one add
    // nothing.
    bool _scalar(const char* type)
    {
        // Example: a file holding [1] reaches here with depth 0 at start_array, giving "expected
        // an object of chord sets, found array".
        if (depth_ == 0) {
            top_error_ = std::string("expected an object of chord sets, found ") + type;
        } else if (top_is_object_ && depth_ == 1) {
            _set_error("set \"" + entries_[current_].name + "\" is " + type +
                       ", not a list of chord names");
        } else if (_in_set_list()) {
            _set_error("set \"" + entries_[current_].name + "\" holds " + type +
                       " where a chord name belongs");
        }
        return true;
    }

    void _set_error(std::string text)
    {
        // Only the first error of a set is kept, so the message points at the earliest wrong
        // value; a repeated key clears it and starts over.
        if (entries_[current_].error.empty())
            entries_[current_].error = std::move(text);
    }

    std::vector<Entry> entries_;
    std::unordered_map<QString, std::size_t> index_;
    std::size_t current_ = 0;
    int depth_ = 0;
    bool top_is_object_ = false;
    bool in_list_ = false;
    std::string top_error_;
    std::string syntax_error_;
};

}  // namespace

ChordSetMap parse_chord_sets(const QByteArray& bytes)
{
    // nlohmann skips a byte-order mark silently; the file format has none.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        throw ChordSetError("the file begins with a UTF-8 byte-order mark");

    ChordSetReader reader;
    // Default strict mode, so anything after the one JSON value is a syntax error.
    const bool parsed = Json::sax_parse(bytes.constBegin(), bytes.constEnd(), &reader);
    return std::move(reader).result(parsed);
}

QString full_case_fold(const QString& text)
{
    // An empty string is returned at once, so ICU is never given a zero-size buffer.
    if (text.isEmpty())
        return text;
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto source_length = static_cast<int32_t>(text.size());
    // Full folding grows a string by at most three code units per code unit.
    QString folded(text.size() * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strFoldCase(reinterpret_cast<UChar*>(folded.data()), static_cast<int32_t>(folded.size()),
                      source, source_length, U_FOLD_CASE_DEFAULT, &status);
    // On any ICU error the result falls back to Qt's folding, which leaves ß as it is.
    if (U_FAILURE(status))
        return text.toCaseFolded();
    // u_strFoldCase returns the folded length in UTF-16 units, which trims the buffer.
    folded.truncate(length);
    return folded;
}

QStringList sorted_set_names(const ChordSetMap& sets)
{
    // UTF-32 so that comparison runs in code point order, not UTF-16 unit order.
    std::vector<std::u32string> keys;
    keys.reserve(sets.size());
    for (const auto& entry : sets)
        keys.push_back(full_case_fold(entry.first).toStdU32String());

    std::vector<std::size_t> order(sets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Positions are sorted instead of names, so equal folded keys, such as "Verse" and "verse",
    // keep their order in the map.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

    QStringList names;
    names.reserve(static_cast<qsizetype>(order.size()));
    for (std::size_t index : order)
        names.append(sets[index].first);
    return names;
}

const QStringList* find_set(const ChordSetMap& sets, const QString& name)
{
    // Exact, case-sensitive comparison: "Verse" and "verse" are separate sets.
    for (const auto& entry : sets)
        if (entry.first == name)
            return &entry.second;
    return nullptr;
}

void put_set(ChordSetMap& sets, const QString& name, const QStringList& chords)
{
    for (auto& entry : sets) {
        if (entry.first == name) {
            entry.second = chords;
            return;
        }
    }
    sets.emplace_back(name, chords);
}

bool remove_set(ChordSetMap& sets, const QString& name)
{
    // Removes the first match only; put_set keeps names unique. Returns whether a set was removed.
    const auto it = std::find_if(sets.begin(), sets.end(),
                                 [&name](const auto& entry) { return entry.first == name; });
    if (it == sets.end())
        return false;
    sets.erase(it);
    return true;
}

QString chord_sets_path()
{
    // The override wins over the standard location.
    if (g_path_override)
        return *g_path_override;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return chord_sets_path_beside_program();
    return QDir(folder).filePath(QStringLiteral("chord_sets.json"));
}

QString chord_sets_path_beside_program()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("chord_sets.json"));
}

ChordSetsMigrationResult migrate_chord_sets_file(const QString& from, const QString& to)
{
    const auto failed = [&](const QString& reason) {
        return ChordSetsMigrationResult{
            ChordSetsMigration::Failed,
            QStringLiteral("Could not copy the chord sets from %1 to %2: %3")
                .arg(from, to, reason)};
    };
    // A link at `to` whose target is missing still counts as occupied: exists() follows the link,
    // isSymLink() does not.
    const auto something_at = [](const QString& path) {
        const QFileInfo info(path);
        return info.exists() || info.isSymLink();
    };
    // The same file under two paths, something already at `to`, or nothing at `from`: NotNeeded
    // with an empty message, which prepare_user_chord_sets does not print.
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath() ||
        something_at(to) || file_kind(from) == FileKind::Missing)
        return {};

    const QString folder = QFileInfo(to).absolutePath();
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("cannot create the folder %1").arg(folder));
    // The same lock as saves take, so a second program starting at once neither
    // copies over a file this one already saved to.
    QLockFile lock(to + QStringLiteral(".lock"));
    if (!lock.tryLock(3000))
        return failed(lock_error_text(lock, to + QStringLiteral(".lock")));
    // Checked again under the lock, since another program may have copied or saved while this one
    // waited.
    if (something_at(to))
        return {};

    std::optional<QByteArray> bytes;
    try {
        bytes = read_chord_set_file(from);
    } catch (const ChordSetError& e) {
        return failed(QString::fromUtf8(e.what()));
    }
    // `from` disappeared between the check and the read, so there is nothing to copy.
    if (!bytes)
        return {};
    QSaveFile out(to);
    // QSaveFile writes a temporary file and renames it on commit, so `to` appears whole or not at
    // all.
    if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit())
        return failed(out.errorString());
    return {ChordSetsMigration::Copied,
            QStringLiteral("Copied the chord sets from %1 to %2; the old file is left as it was")
                .arg(from, to)};
}

void prepare_user_chord_sets()
{
    const QString path = chord_sets_path();
    const QString folder = QFileInfo(path).absolutePath();
    // Failures are only printed; start goes on and the first save reports any lasting problem.
    if (!QDir().mkpath(folder)) {
        std::printf("Could not create the folder %s for the chord sets\n",
                    folder.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    const ChordSetsMigrationResult result =
        migrate_chord_sets_file(chord_sets_path_beside_program(), path);
    if (!result.message.isEmpty()) {
        std::printf("%s\n", result.message.toUtf8().constData());
        std::fflush(stdout);
    }
}

ScopedChordSetsPath::ScopedChordSetsPath(const QString& path) : saved_(g_path_override)
{
    g_path_override = path;
}

ScopedChordSetsPath::~ScopedChordSetsPath() { g_path_override = saved_; }

ChordSetStore::ChordSetStore(QString path) : path_(std::move(path)), writer_(plain_write) {}

ChordSetMap ChordSetStore::load()
{
    // Cleared first, so a successful load drops an earlier failure.
    backup_pending_ = false;
    load_failure_.reset();
    try {
        const std::optional<QByteArray> bytes = read_chord_set_file(path_);
        if (!bytes)
            return {};
        return parse_chord_sets(*bytes);
    } catch (const ChordSetError& e) {
        std::printf("Failed to load chord sets: %s\n", e.what());
        std::fflush(stdout);
        // Only marks the state; the copy itself is made by _current_content when the next save
        // rereads the file and fails again.
        backup_pending_ = true;
        load_failure_ =
            ChordSetLoadFailure{QString::fromUtf8(e.what()), file_kind(path_) == FileKind::Regular};
        return {};
    }
}

QString ChordSetStore::next_backup_path() const
{
    QString candidate = path_ + QStringLiteral(".bak");
    // Example: with c.json.bak and c.json.bak.2 present, the result is c.json.bak.3.
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = path_ + QStringLiteral(".bak.") + QString::number(n);
    return candidate;
}

void ChordSetStore::_keep_unreadable_file()
{
    const QString backup = next_backup_path();
    QFile original(path_);
    // A copy, not a rename: the original stays in place until the new file replaces it.
    if (!original.copy(backup))
        throw ChordSetError(
            std_text(QStringLiteral("could not keep the unreadable file %1 as %2: %3")
                         .arg(path_, backup, original.errorString())));
    std::printf("Kept the unreadable chord-set file as %s\n", backup.toUtf8().constData());
    std::fflush(stdout);
}

ChordSetMap ChordSetStore::_current_content()
{
    try {
        const std::optional<QByteArray> bytes = read_chord_set_file(path_);
        // A regular file that cannot be read or parsed is copied aside and counted as empty, so
        // the rewritten file holds only this window's sets while the old ones stay in the backup.
        return bytes ? parse_chord_sets(*bytes) : ChordSetMap{};
    } catch (const ChordSetError& e) {
        // A pipe, a device or a folder is never replaced, nor read to make a copy.
        if (file_kind(path_) != FileKind::Regular)
            throw ChordSetError(std_text(
                QStringLiteral("%1 was left alone: %2").arg(path_, QString::fromUtf8(e.what()))));
        _keep_unreadable_file();
        return {};
    }
}

ChordSetMap ChordSetStore::save(const ChordSetMap& changed, const QStringList& deleted,
                                const QStringList& must_be_new)
{
    // The lock is released by QLockFile's destructor whether save returns or throws.
    QLockFile lock(lock_path());
    if (!lock.tryLock(lock_timeout_ms_))
        throw ChordSetError(std_text(lock_error_text(lock, lock_path())));

    // What other windows and programs saved since this one loaded stays; only this
    // window's own changes are laid over it.
    ChordSetMap merged = _current_content();
    // Checked before the hook and before the write, so ChordSetNameTaken leaves the chord-set file
    // as it was.
    for (const QString& name : must_be_new)
        if (const QStringList* on_disk = find_set(merged, name))
            throw ChordSetNameTaken(name, *on_disk);
    if (before_write_)
        before_write_();
    // Changes go first, then deletions; ChordSetEdits keeps a name in only one of the two lists.
    for (const auto& [name, chords] : changed)
        put_set(merged, name, chords);
    for (const QString& name : deleted)
        remove_set(merged, name);

    const QByteArray bytes = serialize_chord_sets(merged);
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        throw ChordSetError(std_text(file.errorString()));
    if (!writer_(file, bytes)) {
        const QString reason = file.errorString();
        // cancelWriting discards the temporary file so the old one stays; the reason is read
        // first.
        file.cancelWriting();
        throw ChordSetError(std_text(reason.isEmpty() ? QStringLiteral("write failed") : reason));
    }
    if (!file.commit())
        throw ChordSetError(std_text(file.errorString()));
    // The file is now valid, so the failure state is cleared. Returning merged lets the caller
    // show sets that others saved.
    backup_pending_ = false;
    load_failure_.reset();
    return merged;
}

}  // namespace tonvale

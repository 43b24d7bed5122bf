/*
 * Keeps keyspaces, column families and rows in memory and answers Cassandra's data and schema
 * calls on them. Public methods take m_mutex, shared for reads and exclusive for changes, then
 * look up the family, check the request and finally touch the rows. Single inserts and counter
 * additions become one-entry batches, so they pass through the same checks as BatchMutate; the
 * slice reads all end in Slice(), which picks entries through Select(). Schema changes build and
 * check the new definition first, then store it and issue a new schema version. The private
 * helpers take no lock and rely on the caller's.
 */
#include "Store.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>

namespace memcassandra {

namespace {

const char* const SYSTEM_KEYSPACE = "system";
const char* const STRATEGY_PREFIX = "org.apache.cassandra.locator.";

// Being marked noreturn lets value-returning callers such as ParseType end with this call without
// a return after it.
[[noreturn]] void Invalid(const std::string& why) {
  cass::InvalidRequestException refusal;
  refusal.why = why;
  throw refusal;
}

// Whole seconds are enough because a column's ttl is given in seconds too.
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Turns the parser's std::invalid_argument into an exception the Thrift interface can carry to the
// client; what names the definition field at fault, as in "invalid comparator_type: ...".
std::shared_ptr<const CDataType> ParseType(const std::string& name, const char* what) {
  try {
    return CDataType::Parse(name);
  } catch (const std::invalid_argument& e) {
    Invalid(std::string("invalid ") + what + ": " + e.what());
  }
}

bool IsValidName(const std::string& name) {
  if (name.empty() || name.size() > 48) return false;
  // The loop variable is unsigned because std::isalnum is undefined for negative values, which a
  // plain char above 127 can be.
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// At most nine digits pass, so the number is 999999999 or less and fits 32 bits. "0" and "3" are
// accepted; an empty text, "-1" and "1.5" are not.
bool IsNonNegativeNumber(const std::string& text) {
  return !text.empty() && text.size() < 10 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    // The high half of the byte comes first: 0x4a gives digits[4] and digits[10], hence "4a". The
    // unsigned loop variable keeps the index from going negative.
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Whether a name lies between two slice bounds (empty = open), whichever way
// the slice runs.
bool InRange(const CDataType& type, const std::string& name, const cass::SliceRange& range) {
  // A reversed slice starts at its greater end, so the bounds swap: start "m" and finish "c" give
  // low "c" and high "m". Both bounds are inclusive.
  const std::string& low = range.reversed ? range.finish : range.start;
  const std::string& high = range.reversed ? range.start : range.finish;
  return (low.empty() || type.Compare(name, low) >= 0) && (high.empty() || type.Compare(name, high) <= 0);
}

// The entries of a name-ordered map that a predicate selects, in the order
// the slice runs, counting live entries only.
template <typename Map, typename Live>
std::vector<typename Map::const_iterator> Select(const Map& map, const cass::SlicePredicate& predicate,
                                                 const CDataType& type, Live live) {
  std::vector<typename Map::const_iterator> selected;
  // Names that are absent or no longer live are left out silently, and the count of a slice range
  // has no part in this branch.
  if (predicate.__isset.column_names) {
    for (const std::string& name : predicate.column_names) {
      auto it = map.find(name);
      if (it != map.end() && live(it->second)) selected.push_back(it);
    }
    auto less = [&type](const auto& a, const auto& b) { return type.Compare(a->first, b->first) < 0; };
    auto same = [&type](const auto& a, const auto& b) { return type.Compare(a->first, b->first) == 0; };
    // The names come in the order the client listed them, so they are sorted by the column type.
    // Sorting also puts repeats side by side, which std::unique needs: "b", "a", "b" comes out as
    // "a", "b".
    std::sort(selected.begin(), selected.end(), less);
    selected.erase(std::unique(selected.begin(), selected.end(), same), selected.end());
    return selected;
  }
  const cass::SliceRange& range = predicate.slice_range;
  // CheckPredicate must have refused a negative count already, since the cast would turn it into a
  // huge one. A count of 0 selects nothing.
  size_t count = static_cast<size_t>(range.count);
  if (!range.reversed) {
    auto it = range.start.empty() ? map.begin() : map.lower_bound(range.start);
    for (; it != map.end() && selected.size() < count; ++it) {
      // The map is ordered by name, so the first name past the finish ends the walk; a name equal
      // to the finish is still taken.
      if (!range.finish.empty() && type.Compare(it->first, range.finish) > 0) break;
      if (live(it->second)) selected.push_back(it);
    }
  } else {
    // upper_bound gives the entry after the start, and the loop steps back before it reads. With
    // names 1, 3 and 5 and start 4 it finds 5 and steps back to 3; with start 3 it also finds 5
    // and so includes 3 itself.
    auto it = range.start.empty() ? map.end() : map.upper_bound(range.start);
    while (it != map.begin() && selected.size() < count) {
      // The step comes before the read because the iterator may be end(), which must not be
      // dereferenced.
      --it;
      if (!range.finish.empty() && type.Compare(it->first, range.finish) < 0) break;
      if (live(it->second)) selected.push_back(it);
    }
  }
  return selected;
}

}  // namespace

// Builds the system keyspace by hand, because AddKeyspace would refuse its LocalStrategy as
// internal. The schema version is a fixed text until the first schema change replaces it.
CStore::CStore() : m_schemaVersion("00000000-0000-1000-8000-000000000000") {
  Keyspace system;
  system.def.name = SYSTEM_KEYSPACE;
  system.def.strategy_class = std::string(STRATEGY_PREFIX) + "LocalStrategy";
  system.def.__set_strategy_options({});
  system.def.__set_durable_writes(true);
  for (const char* name : {"local", "peers"}) {
    cass::CfDef family;
    family.keyspace = SYSTEM_KEYSPACE;
    family.name = name;
    family.__set_comparator_type("UTF8Type");
    family.__set_id(m_nextFamilyId++);
    // MakeFamily gets the keyspace although it is not yet stored, so that it can compare the two
    // keyspace names.
    system.families[name] = MakeFamily(family, &system);
  }
  m_keyspaces.emplace(SYSTEM_KEYSPACE, std::move(system));
}

// ---------------------------------------------------------------- lookups

CStore::Keyspace& CStore::FindKeyspace(const std::string& keyspace) {
  // The cast to const selects the const overload; without it the method would call itself forever.
  // Taking const off again is legitimate because this object was not const to begin with.
  return const_cast<Keyspace&>(static_cast<const CStore*>(this)->FindKeyspace(keyspace));
}

const CStore::Keyspace& CStore::FindKeyspace(const std::string& keyspace) const {
  // An empty name is what a session passes before set_keyspace, so it gets a message of its own.
  if (keyspace.empty()) Invalid("You have not set a keyspace for this session");
  auto it = m_keyspaces.find(keyspace);
  if (it == m_keyspaces.end()) Invalid("Keyspace '" + keyspace + "' does not exist");
  return it->second;
}

CStore::Family& CStore::FindFamily(const std::string& keyspace, const std::string& columnFamily) {
  return const_cast<Family&>(static_cast<const CStore*>(this)->FindFamily(keyspace, columnFamily));
}

// The caller must hold m_mutex, and may use the returned reference only as long as it does,
// because dropping the family or its keyspace releases the object.
const CStore::Family& CStore::FindFamily(const std::string& keyspace, const std::string& columnFamily) const {
  const Keyspace& space = FindKeyspace(keyspace);
  auto it = space.families.find(columnFamily);
  if (it == space.families.end()) Invalid("unconfigured columnfamily " + columnFamily);
  return *it->second;
}

// Super families order super column names by comparator and the columns inside them by
// subcomparator. In standard families both point to the same type, so either answer is valid
// there.
const CDataType& CStore::NameType(const Family& family, bool inSuper) {
  return inSuper ? *family.subcomparator : *family.comparator;
}

// A column listed in the metadata has its own type and the others share the default. With "age"
// declared as LongType, a value for "age" is checked as a long while one for "city" follows the
// default.
const CDataType& CStore::ValueType(const Family& family, const std::string& name) const {
  auto it = family.validators.find(name);
  return it != family.validators.end() ? *it->second : *family.defaultValidator;
}

// An expiresAt of 0 means no expiry. A cell that expires at 110 is live at 109 and gone at 110.
bool CStore::IsLive(const Cell& cell, int64_t now) { return cell.expiresAt == 0 || cell.expiresAt > now; }

// A super column counts as live while one of its cells is; with no cells it is not live.
bool CStore::IsLive(const Cells& cells, int64_t now) {
  for (const auto& entry : cells)
    if (IsLive(entry.second, now)) return true;
  return false;
}

// ---------------------------------------------------------------- checks

void CStore::CheckKey(const std::string& key) {
  if (key.empty()) Invalid("Key may not be empty");
  // 65535 is the greatest length that fits 16 bits: a key of that size passes and one byte more is
  // refused.
  if (key.size() > 0xffff) Invalid("Key length of " + std::to_string(key.size()) + " is longer than maximum of 65535");
}

void CStore::CheckName(const CDataType& type, const std::string& name, const char* what) {
  if (name.empty()) Invalid(std::string(what) + " name must not be empty");
  if (name.size() > 0xffff) Invalid(std::string(what) + " name length must not be greater than 65535");
  // Validate reports success as an empty text and otherwise the reason, which becomes part of the
  // message.
  std::string reason = type.Validate(name);
  if (!reason.empty()) Invalid("Invalid " + std::string(what) + " name for " + type.FullName() + ": " + reason);
}

void CStore::CheckParent(const Family& family, const cass::ColumnParent& parent) {
  // A super family without a super column is accepted here; the request then addresses whole super
  // columns instead of the columns inside one.
  if (!parent.__isset.super_column) return;
  if (!family.isSuper) Invalid("ColumnParent.super_column is invalid for standard CF " + family.def.name);
  CheckName(*family.comparator, parent.super_column, "super column");
}

void CStore::CheckPredicate(const Family& family, const cass::SlicePredicate& predicate, bool inSuper) {
  // The two flags are equal both when neither is set and when both are, so one comparison refuses
  // both cases.
  if (predicate.__isset.column_names == predicate.__isset.slice_range)
    Invalid("A SlicePredicate must be given a list of Columns or a SliceRange, but not both");
  const CDataType& type = NameType(family, inSuper);
  if (predicate.__isset.column_names) {
    for (const std::string& name : predicate.column_names) CheckName(type, name, "column");
    return;
  }
  const cass::SliceRange& range = predicate.slice_range;
  if (range.count < 0) Invalid("get_slice requires non-negative count");
  // An empty bound means open, so it is not put to the type, which might refuse zero bytes.
  for (const std::string* bound : {&range.start, &range.finish}) {
    std::string reason = bound->empty() ? "" : type.Validate(*bound);
    if (!reason.empty()) Invalid("Invalid slice bound for " + type.FullName() + ": " + reason);
  }
  // Contradictory bounds are an error, not an empty result: a forward slice from "m" to "c" is
  // refused, and so is a reversed one from "c" to "m". Equal bounds are allowed and cover one
  // name.
  if (!range.start.empty() && !range.finish.empty()) {
    int order = type.Compare(range.start, range.finish);
    if (!range.reversed && order > 0) Invalid("range finish must come after start in the order of traversal");
    if (range.reversed && order < 0) Invalid("range finish must come before start in the order of traversal");
  }
}

void CStore::CheckColumn(const Family& family, const cass::Column& column, bool inSuper) const {
  CheckName(NameType(family, inSuper), column.name, "column");
  if (!column.__isset.value) Invalid("Column value is required");
  if (!column.__isset.timestamp) Invalid("Column timestamp is required");
  if (column.__isset.ttl && column.ttl <= 0) Invalid("ttl must be positive");
  // The value's type depends on the column name, so the name has been checked first.
  std::string reason = ValueType(family, column.name).Validate(column.value);
  // Names may hold arbitrary bytes, so the message shows them in hex.
  if (!reason.empty()) Invalid("Invalid column value for column (name=" + ToHex(column.name) + "): " + reason);
}

void CStore::CheckExpressions(const Family& family, const std::vector<cass::IndexExpression>& expressions) {
  for (const cass::IndexExpression& expression : expressions) {
    CheckName(*family.comparator, expression.column_name, "index expression column");
    // The operators are numbered without gaps from EQ to LT, so the two comparisons cover the
    // enum. Matches() relies on this, since its switch has no default case.
    if (expression.op < cass::IndexOperator::EQ || expression.op > cass::IndexOperator::LT)
      Invalid("invalid index operator " + std::to_string(expression.op));
  }
}

// Does all the checking for one mutation and changes nothing, so BatchMutate can test a whole
// batch before it applies the first part. ApplyMutation repeats none of these tests.
void CStore::CheckMutation(const Family& family, const cass::Mutation& mutation) const {
  if (mutation.__isset.column_or_supercolumn == mutation.__isset.deletion)
    Invalid("Mutation must have one and only one of column_or_supercolumn or deletion");
  const std::string& name = family.def.name;
  if (mutation.__isset.column_or_supercolumn) {
    const cass::ColumnOrSuperColumn& item = mutation.column_or_supercolumn;
    // The flags add up as 0 or 1, so the sum says how many of the four alternatives are filled.
    int set = item.__isset.column + item.__isset.super_column + item.__isset.counter_column +
              item.__isset.counter_super_column;
    if (set != 1)
      Invalid("ColumnOrSuperColumn must have one (and only one) of column, super_column, counter and "
              "counter_super_column");
    // Two independent questions decide whether the item fits the family: super or standard, and
    // counter or plain. Both must match, so a counter column sent to a standard family without
    // counters is refused by the second.
    bool wantSuper = item.__isset.super_column || item.__isset.counter_super_column;
    bool wantCounter = item.__isset.counter_column || item.__isset.counter_super_column;
    if (wantSuper != family.isSuper)
      Invalid(std::string(wantSuper ? "super column" : "column") + " is invalid for " +
              (family.isSuper ? "super" : "standard") + " CF " + name);
    if (wantCounter != family.isCounter)
      Invalid(std::string("invalid operation for ") + (family.isCounter ? "" : "non ") +
              "commutative columnfamily " + name);
    // False because a bare column sits directly in a row; columns within a super column are
    // checked with true below, against the subcomparator.
    if (item.__isset.column) CheckColumn(family, item.column, false);
    if (item.__isset.counter_column) CheckName(*family.comparator, item.counter_column.name, "column");
    if (item.__isset.super_column) {
      CheckName(*family.comparator, item.super_column.name, "super column");
      for (const cass::Column& column : item.super_column.columns) CheckColumn(family, column, true);
    }
    if (item.__isset.counter_super_column) {
      CheckName(*family.comparator, item.counter_super_column.name, "super column");
      for (const cass::CounterColumn& column : item.counter_super_column.columns)
        CheckName(*family.subcomparator, column.name, "column");
    }
    return;
  }
  const cass::Deletion& deletion = mutation.deletion;
  // Counter deletions may omit the timestamp because ApplyMutation passes none on for them.
  if (!family.isCounter && !deletion.__isset.timestamp)
    Invalid("Deletion timestamp is not optional for non commutative column family " + name);
  if (deletion.__isset.super_column) {
    if (!family.isSuper) Invalid("Deletion of super columns is not possible on a standard CF " + name);
    CheckName(*family.comparator, deletion.super_column, "super column");
  }
  // With a super column the predicate names the columns inside it; without one it names top-level
  // entries, which in a super family are whole super columns. Delete() reads it the same way.
  if (deletion.__isset.predicate) CheckPredicate(family, deletion.predicate, deletion.__isset.super_column);
}

// ---------------------------------------------------------------- changes

void CStore::Write(Cells& cells, const cass::Column& column, int64_t now) {
  // An expired cell stays in the map and still takes part in the comparison below, so a write with
  // an older timestamp loses to it.
  auto it = cells.find(column.name);
  if (it != cells.end()) {
    // With equal timestamps, "b" replaces a stored "a" but "a" does not replace "b". An equal
    // value leaves the old cell as it is, its ttl included.
    const Cell& old = it->second;
    // The higher timestamp wins; on a tie the greater value, as Cassandra does.
    if (old.timestamp > column.timestamp || (old.timestamp == column.timestamp && old.value >= column.value)) return;
  }
  // A fresh cell replaces the old one entirely, so a write without a ttl also ends the expiry an
  // earlier write had set.
  Cell cell;
  cell.value = column.value;
  cell.timestamp = column.timestamp;
  if (column.__isset.ttl) {
    cell.ttl = column.ttl;
    // Written at second 1000 with a ttl of 60, the cell expires at 1060.
    cell.expiresAt = now + column.ttl;
  }
  cells[column.name] = std::move(cell);
}

void CStore::WriteColumn(Family& family, const std::string& key, const std::string* superColumn,
                         const cass::Column& column) {
  // try_emplace creates the row on its first write and leaves an existing one alone. The row
  // receives plain pointers to the family's types, so those objects must live as long as the row.
  Row& row = family.rows.try_emplace(key, family.comparator.get(), family.subcomparator.get()).first->second;
  // A super column, too, comes into being with its first column, and its cells are ordered by the
  // subcomparator.
  Cells& cells = superColumn ? row.supers.try_emplace(*superColumn, CNameLess{row.subcomparator}).first->second
                             : row.columns;
  Write(cells, column, NowSeconds());
}

// Adds to the stored count and compares no timestamps, so repeating the same call counts twice.
void CStore::AddCounter(Family& family, const std::string& key, const std::string* superColumn,
                        const cass::CounterColumn& column) {
  Row& row = family.rows.try_emplace(key, family.comparator.get(), family.subcomparator.get()).first->second;
  Cells& cells = superColumn ? row.supers.try_emplace(*superColumn, CNameLess{row.subcomparator}).first->second
                             : row.columns;
  // Counters wrap around as Cassandra's Java longs do.
  int64_t& counter = cells[column.name].counter;
  // Signed overflow is undefined in C++, so the sum is formed on unsigned numbers:
  // 9223372036854775807 plus 1 becomes -9223372036854775808.
  counter = static_cast<int64_t>(static_cast<uint64_t>(counter) + static_cast<uint64_t>(column.value));
}

// Cleans up after a deletion. A row left without cells would otherwise still turn up in range
// scans as a key with no columns.
void CStore::DropEmpty(Family& family, const std::string& key) {
  auto row = family.rows.find(key);
  if (row == family.rows.end()) return;
  // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
  for (auto it = row->second.supers.begin(); it != row->second.supers.end();)
    it = it->second.empty() ? row->second.supers.erase(it) : std::next(it);
  if (row->second.columns.empty() && row->second.supers.empty()) family.rows.erase(row);
}

// Removes what the predicate names (everything without one) from a row or
// one of its super columns; with a timestamp only cells written no later.
void CStore::Delete(Family& family, const std::string& key, const std::string* superColumn,
                    const cass::SlicePredicate* predicate, const int64_t* timestamp) {
  auto row = family.rows.find(key);
  if (row == family.rows.end()) return;
  // A deletion at 10 removes cells written at 10 or before and keeps one written at 11. Without a
  // timestamp, as for counters, age does not matter.
  auto older = [timestamp](const Cell& cell) { return !timestamp || cell.timestamp <= *timestamp; };
  auto eraseCells = [&](Cells& cells, const CDataType& type, const cass::SlicePredicate* which) {
    for (auto it = cells.begin(); it != cells.end();) {
      // A name counts as selected when the column type calls it equal. For a slice range just the
      // bounds matter here; its count is not consulted.
      bool named = !which || (which->__isset.column_names
                                  ? std::any_of(which->column_names.begin(), which->column_names.end(),
                                                [&](const std::string& n) { return type.Compare(n, it->first) == 0; })
                                  : InRange(type, it->first, which->slice_range));
      it = named && older(it->second) ? cells.erase(it) : std::next(it);
    }
  };
  // Three cases follow: cells inside one named super column, whole super columns of a super
  // family, and plain columns of a standard family.
  if (superColumn) {
    auto super = row->second.supers.find(*superColumn);
    if (super != row->second.supers.end()) eraseCells(super->second, *family.subcomparator, predicate);
  } else if (family.isSuper) {
    for (auto& super : row->second.supers) {
      bool named = !predicate || (predicate->__isset.column_names
                                      ? std::any_of(predicate->column_names.begin(), predicate->column_names.end(),
                                                    [&](const std::string& n) {
                                                      return family.comparator->Compare(n, super.first) == 0;
                                                    })
                                      : InRange(*family.comparator, super.first, predicate->slice_range));
      // The predicate has already been used on the super column's name, so it is not passed on to
      // the cells. The timestamp still applies, and newer cells keep the super column alive.
      if (named) eraseCells(super.second, *family.subcomparator, nullptr);
    }
  } else {
    eraseCells(row->second.columns, *family.comparator, predicate);
  }
  DropEmpty(family, key);
}

// Expects a mutation that CheckMutation has accepted, with exactly one alternative set, so at most
// one of the branches below does any work.
void CStore::ApplyMutation(Family& family, const std::string& key, const cass::Mutation& mutation) {
  if (mutation.__isset.deletion) {
    const cass::Deletion& deletion = mutation.deletion;
    // Null pointers stand for what is absent: no super column, no predicate, and no timestamp for
    // counter families.
    Delete(family, key, deletion.__isset.super_column ? &deletion.super_column : nullptr,
           deletion.__isset.predicate ? &deletion.predicate : nullptr,
           family.isCounter ? nullptr : &deletion.timestamp);
    return;
  }
  const cass::ColumnOrSuperColumn& item = mutation.column_or_supercolumn;
  if (item.__isset.column) WriteColumn(family, key, nullptr, item.column);
  if (item.__isset.counter_column) AddCounter(family, key, nullptr, item.counter_column);
  // A super column is written column by column, and timestamps are compared for each one. It
  // therefore merges with what is stored, and one without columns writes nothing.
  if (item.__isset.super_column)
    for (const cass::Column& column : item.super_column.columns)
      WriteColumn(family, key, &item.super_column.name, column);
  if (item.__isset.counter_super_column)
    for (const cass::CounterColumn& column : item.counter_super_column.columns)
      AddCounter(family, key, &item.counter_super_column.name, column);
}

// ---------------------------------------------------------------- reads

void CStore::FillColumn(cass::Column& column, const std::string& name, const Cell& cell) {
  // The generated setters also raise the __isset flags, without which Thrift would leave optional
  // fields out of the reply.
  column.__set_name(name);
  column.__set_value(cell.value);
  column.__set_timestamp(cell.timestamp);
  // This is the ttl as it was written, not the time that remains.
  if (cell.ttl) column.__set_ttl(cell.ttl);
}

void CStore::FillCounter(cass::CounterColumn& counter, const std::string& name, const Cell& cell) {
  counter.name = name;
  counter.value = cell.counter;
}

// Turns one row into reply items. A standard family, or a named super column, yields columns; a
// super family without one yields super columns. The request must have passed CheckParent and
// CheckPredicate, and the caller supplies now so that several rows can be judged by the same
// clock.
std::vector<cass::ColumnOrSuperColumn> CStore::Slice(const Family& family, const Row& row,
                                                     const cass::ColumnParent& parent,
                                                     const cass::SlicePredicate& predicate, int64_t now) const {
  std::vector<cass::ColumnOrSuperColumn> result;
  auto cellLive = [now](const Cell& cell) { return IsLive(cell, now); };
  if (!family.isSuper || parent.__isset.super_column) {
    const Cells* cells = &row.columns;
    if (family.isSuper) {
      auto super = row.supers.find(parent.super_column);
      // An unknown super column gives an empty result, not an error.
      if (super == row.supers.end()) return result;
      cells = &super->second;
    }
    // In this branch a super family means that the cells come from inside a super column, so
    // isSuper alone picks the right name type.
    auto selected = Select(*cells, predicate, NameType(family, family.isSuper), cellLive);
    result.resize(selected.size());
    for (size_t i = 0; i < selected.size(); ++i) {
      if (family.isCounter) {
        // The field is filled in place to spare a copy, so its __isset flag has to be raised by
        // hand afterwards.
        FillCounter(result[i].counter_column, selected[i]->first, selected[i]->second);
        result[i].__isset.counter_column = true;
      } else {
        FillColumn(result[i].column, selected[i]->first, selected[i]->second);
        result[i].__isset.column = true;
      }
    }
    return result;
  }
  auto superLive = [now](const Cells& cells) { return IsLive(cells, now); };
  // The predicate and its count apply to super columns here. Those chosen come back with all their
  // live cells, however many there are.
  auto selected = Select(row.supers, predicate, *family.comparator, superLive);
  result.resize(selected.size());
  for (size_t i = 0; i < selected.size(); ++i) {
    const auto& super = *selected[i];
    if (family.isCounter) {
      cass::CounterSuperColumn& item = result[i].counter_super_column;
      item.name = super.first;
      for (const auto& cell : super.second)
        if (IsLive(cell.second, now)) FillCounter(item.columns.emplace_back(), cell.first, cell.second);
      result[i].__isset.counter_super_column = true;
    } else {
      cass::SuperColumn& item = result[i].super_column;
      item.name = super.first;
      for (const auto& cell : super.second)
        if (IsLive(cell.second, now)) FillColumn(item.columns.emplace_back(), cell.first, cell.second);
      result[i].__isset.super_column = true;
    }
  }
  return result;
}

// The expressions are joined by "and", so an empty list accepts every row.
bool CStore::Matches(const Family& family, const Row& row, const std::vector<cass::IndexExpression>& expressions,
                     int64_t now) const {
  for (const cass::IndexExpression& expression : expressions) {
    auto it = row.columns.find(expression.column_name);
    // A missing or expired column fails whatever the operator, so "age < 30" does not match a row
    // without an age.
    if (it == row.columns.end() || !IsLive(it->second, now)) return false;
    // The stored value is on the left, so a positive order means it is greater than the
    // expression's. The column's own type compares them, not their raw bytes.
    int order = ValueType(family, expression.column_name).Compare(it->second.value, expression.value);
    bool ok = false;
    switch (expression.op) {
      case cass::IndexOperator::EQ: ok = order == 0; break;
      case cass::IndexOperator::GTE: ok = order >= 0; break;
      case cass::IndexOperator::GT: ok = order > 0; break;
      case cass::IndexOperator::LTE: ok = order <= 0; break;
      case cass::IndexOperator::LT: ok = order < 0; break;
    }
    if (!ok) return false;
  }
  return true;
}

// Rewrites the path as a slice request for a single name and returns its first item, so Get and
// GetSlice agree on what is live.
cass::ColumnOrSuperColumn CStore::Get(const std::string& keyspace, const std::string& key,
                                      const cass::ColumnPath& path) {
  std::shared_lock<std::shared_mutex> lock(m_mutex);
  const Family& family = FindFamily(keyspace, path.column_family);
  CheckKey(key);
  cass::ColumnParent parent;
  parent.column_family = path.column_family;
  cass::SlicePredicate predicate;
  if (family.isSuper) {
    if (!path.__isset.super_column) Invalid("supercolumn parameter is not optional for super CF " + family.def.name);
    // With a column, the super column becomes the parent and the column the name looked for;
    // without one, the super column itself is looked for.
    if (path.__isset.column) {
      parent.__set_super_column(path.super_column);
      predicate.__set_column_names({path.column});
    } else {
      predicate.__set_column_names({path.super_column});
    }
  } else {
    if (path.__isset.super_column) Invalid("supercolumn parameter is invalid for standard CF " + family.def.name);
    if (!path.__isset.column) Invalid("column parameter is not optional for standard CF " + family.def.name);
    predicate.__set_column_names({path.column});
  }
  CheckParent(family, parent);
  CheckPredicate(family, predicate, parent.__isset.super_column);
  auto row = family.rows.find(key);
  if (row != family.rows.end()) {
    std::vector<cass::ColumnOrSuperColumn> found = Slice(family, row->second, parent, predicate, NowSeconds());
    if (!found.empty()) return std::move(found.front());
  }
  // Reached both when the row is missing and when the row has no live entry of that name.
  throw cass::NotFoundException();
}

std::vector<cass::ColumnOrSuperColumn> CStore::GetSlice(const std::string& keyspace, const std::string& key,
                                                        const cass::ColumnParent& parent,
                                                        const cass::SlicePredicate& predicate) {
  std::shared_lock<std::shared_mutex> lock(m_mutex);
  const Family& family = FindFamily(keyspace, parent.column_family);
  CheckKey(key);
  CheckParent(family, parent);
  CheckPredicate(family, predicate, parent.__isset.super_column);
  auto row = family.rows.find(key);
  // A missing row is an empty slice, while Get() reports it as an exception.
  if (row == family.rows.end()) return {};
  return Slice(family, row->second, parent, predicate, NowSeconds());
}

int32_t CStore::GetCount(const std::string& keyspace, const std::string& key, const cass::ColumnParent& parent,
                         const cass::SlicePredicate& predicate) {
  // GetSlice takes the lock, so none may be held here: std::shared_mutex must not be locked twice
  // by the same thread.
  return static_cast<int32_t>(GetSlice(keyspace, key, parent, predicate).size());
}

std::vector<cass::KeySlice> CStore::GetRangeSlices(const std::string& keyspace, const cass::ColumnParent& parent,
                                                   const cass::SlicePredicate& predicate,
                                                   const cass::KeyRange& range) {
  std::shared_lock<std::shared_mutex> lock(m_mutex);
  const Family& family = FindFamily(keyspace, parent.column_family);
  CheckParent(family, parent);
  CheckPredicate(family, predicate, parent.__isset.super_column);
  if (range.__isset.start_token || range.__isset.end_token) Invalid("this server takes key ranges only, not tokens");
  if (!range.__isset.start_key || !range.__isset.end_key)
    Invalid("exactly one each of {start key, start token} and {end key, end token} must be specified");
  if (range.count <= 0) Invalid("maxRows must be positive");
  // Keys compare as raw bytes, in the order the scan below uses. An empty end key leaves the range
  // open.
  if (!range.end_key.empty() && range.start_key > range.end_key)
    Invalid("start key must sort before (or equal to) finish key in your partitioner!");
  if (range.__isset.row_filter) CheckExpressions(family, range.row_filter);
  // One clock reading serves the whole scan, so a cell cannot pass the filter as live and then be
  // missing from the slice as expired.
  int64_t now = NowSeconds();
  std::vector<cass::KeySlice> slices;
  // The start key is included, so a client that pages by passing on the last key it got sees that
  // row again. An empty start key begins at the first row.
  for (auto row = family.rows.lower_bound(range.start_key);
       row != family.rows.end() && slices.size() < static_cast<size_t>(range.count); ++row) {
    if (!range.end_key.empty() && row->first > range.end_key) break;
    // Filtered rows do not use up the range's count.
    if (range.__isset.row_filter && !Matches(family, row->second, range.row_filter, now)) continue;
    cass::KeySlice slice;
    slice.key = row->first;
    // A row in which the predicate finds nothing is still returned with an empty column list, and
    // it counts towards the limit.
    slice.columns = Slice(family, row->second, parent, predicate, now);
    slices.push_back(std::move(slice));
  }
  return slices;
}

std::vector<cass::KeySlice> CStore::GetIndexedSlices(const std::string& keyspace, const cass::ColumnParent& parent,
                                                     const cass::IndexClause& clause,
                                                     const cass::SlicePredicate& predicate) {
  std::shared_lock<std::shared_mutex> lock(m_mutex);
  const Family& family = FindFamily(keyspace, parent.column_family);
  if (family.isSuper) Invalid("Secondary indexes are not supported on super column families");
  CheckParent(family, parent);
  CheckPredicate(family, predicate, false);
  if (clause.count <= 0) Invalid("index clause count must be positive");
  CheckExpressions(family, clause.expressions);
  // As in Cassandra, one equality on an indexed column has to drive the scan.
  bool indexed = false;
  // The index only decides whether the request is allowed; the rows are then found by scanning.
  // Testing index_type suffices because MakeFamily sets it even when a definition gives just an
  // index name.
  for (const cass::IndexExpression& expression : clause.expressions) {
    if (expression.op != cass::IndexOperator::EQ) continue;
    for (const cass::ColumnDef& column : family.def.column_metadata)
      if (column.__isset.index_type && family.comparator->Compare(column.name, expression.column_name) == 0)
        indexed = true;
  }
  if (!indexed) Invalid("No indexed columns present in index clause with operator EQ");
  int64_t now = NowSeconds();
  std::vector<cass::KeySlice> slices;
  // The scan runs in key order from the start key, and the count limits the matching rows, not the
  // rows looked at.
  for (auto row = family.rows.lower_bound(clause.start_key);
       row != family.rows.end() && slices.size() < static_cast<size_t>(clause.count); ++row) {
    if (!Matches(family, row->second, clause.expressions, now)) continue;
    cass::KeySlice slice;
    slice.key = row->first;
    slice.columns = Slice(family, row->second, parent, predicate, now);
    slices.push_back(std::move(slice));
  }
  return slices;
}

// ---------------------------------------------------------------- writes

void CStore::Insert(const std::string& keyspace, const std::string& key, const cass::ColumnParent& parent,
                    const cass::Column& column) {
  // The single column is wrapped as a mutation, so a write on its own meets the same checks as one
  // in a batch.
  cass::Mutation mutation;
  if (parent.__isset.super_column) {
    cass::SuperColumn super;
    super.name = parent.super_column;
    super.columns.push_back(column);
    mutation.column_or_supercolumn.__set_super_column(std::move(super));
  } else {
    mutation.column_or_supercolumn.__set_column(column);
  }
  // The setters above mark just the inner alternative; this marks the item as present in the
  // mutation, which CheckMutation requires.
  mutation.__isset.column_or_supercolumn = true;
  // The nested braces build the batch's map: row key, then column family, then a list of one
  // mutation. BatchMutate takes the exclusive lock itself.
  BatchMutate(keyspace, {{key, {{parent.column_family, {mutation}}}}});
}

void CStore::Add(const std::string& keyspace, const std::string& key, const cass::ColumnParent& parent,
                 const cass::CounterColumn& column) {
  // Follows the same path as Insert, with the counter alternatives. A family that does not hold
  // counters is refused by CheckMutation.
  cass::Mutation mutation;
  if (parent.__isset.super_column) {
    cass::CounterSuperColumn super;
    super.name = parent.super_column;
    super.columns.push_back(column);
    mutation.column_or_supercolumn.__set_counter_super_column(std::move(super));
  } else {
    mutation.column_or_supercolumn.__set_counter_column(column);
  }
  mutation.__isset.column_or_supercolumn = true;
  BatchMutate(keyspace, {{key, {{parent.column_family, {mutation}}}}});
}

void CStore::Remove(const std::string& keyspace, const std::string& key, const cass::ColumnPath& path,
                    int64_t timestamp) {
  std::unique_lock<std::shared_mutex> lock(m_mutex);
  if (keyspace == SYSTEM_KEYSPACE) Invalid("system keyspace is not user-modifiable");
  Family& family = FindFamily(keyspace, path.column_family);
  CheckKey(key);
  // The path may name a super column, a column, both or neither; with neither, the whole row goes.
  // A super family needs the super column before a column can be named.
  if (path.__isset.super_column) {
    if (!family.isSuper) Invalid("supercolumn parameter is invalid for standard CF " + family.def.name);
    CheckName(*family.comparator, path.super_column, "super column");
  } else if (family.isSuper && path.__isset.column) {
    Invalid("supercolumn parameter is not optional for super CF " + family.def.name);
  }
  cass::SlicePredicate predicate;
  if (path.__isset.column) {
    CheckName(NameType(family, family.isSuper), path.column, "column");
    predicate.__set_column_names({path.column});
  }
  // Deletions in counter families disregard age, so the timestamp is withheld.
  const int64_t* when = family.isCounter ? nullptr : &timestamp;
  Delete(family, key, path.__isset.super_column ? &path.super_column : nullptr,
         path.__isset.column ? &predicate : nullptr, when);
}

void CStore::RemoveCounter(const std::string& keyspace, const std::string& key, const cass::ColumnPath& path) {
  {
    // The inner block releases the shared lock before Remove() asks for the exclusive one; still
    // holding it there would leave the thread waiting for itself.
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const Family& family = FindFamily(keyspace, path.column_family);
    if (!family.isCounter) Invalid("invalid operation for non commutative columnfamily " + family.def.name);
  }
  // The 0 is a mere filler, since Remove() ignores the timestamp for counter families.
  Remove(keyspace, key, path, 0);
}

// Works in two passes under one exclusive lock: everything is checked, then everything is applied.
// A batch with one bad mutation therefore changes nothing, and readers cannot see it half done.
void CStore::BatchMutate(const std::string& keyspace, const MutationMap& mutations) {
  std::unique_lock<std::shared_mutex> lock(m_mutex);
  if (keyspace == SYSTEM_KEYSPACE) Invalid("system keyspace is not user-modifiable");
  for (const auto& byKey : mutations) {
    CheckKey(byKey.first);
    for (const auto& byFamily : byKey.second) {
      const Family& family = FindFamily(keyspace, byFamily.first);
      for (const cass::Mutation& mutation : byFamily.second) CheckMutation(family, mutation);
    }
  }
  // Keys and families follow the map's order, but the mutations for one family run in the order of
  // the list, so a deletion followed by a write differs from the reverse.
  for (const auto& byKey : mutations)
    for (const auto& byFamily : byKey.second) {
      Family& family = FindFamily(keyspace, byFamily.first);
      for (const cass::Mutation& mutation : byFamily.second) ApplyMutation(family, byKey.first, mutation);
    }
}

void CStore::Truncate(const std::string& keyspace, const std::string& columnFamily) {
  std::unique_lock<std::shared_mutex> lock(m_mutex);
  if (keyspace == SYSTEM_KEYSPACE) Invalid("system keyspace is not user-modifiable");
  // Just the rows go; the definition, the types and the schema version stay.
  FindFamily(keyspace, columnFamily).rows.clear();
}

// ---------------------------------------------------------------- schema

std::string CStore::NewSchemaVersion() {
  // Each thread has its own generator, seeded once. The callers hold the exclusive lock, which
  // covers the change to m_schemaVersion below.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  uint64_t high = random(), low = random();
  char text[40];
  // Formats 128 random bits as a version 4 UUID: the literal 4 is the version, and 0x8000 with 14
  // random bits makes the fourth group start with 8, 9, a or b. The text has 36 characters and a
  // terminator, so 40 bytes suffice.
  std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xffff), static_cast<unsigned>(high & 0xfff),
                static_cast<unsigned>(0x8000 | (low >> 48 & 0x3fff)),
                static_cast<unsigned long long>(low & 0xffffffffffffULL));
  m_schemaVersion = text;
  return m_schemaVersion;
}

std::string CStore::SchemaVersion() const {
  std::shared_lock<std::shared_mutex> lock(m_mutex);
  // The copy is made while the lock is held, so a schema change cannot alter the text under the
  // caller.
  return m_schemaVersion;
}

bool CStore::HasKeyspace(const std::string& keyspace) const {
  std::shared_lock<std::shared_mutex> lock(m_mutex);
  return m_keyspaces.count(keyspace) != 0;
}

std::vector<cass::KsDef> CStore::DescribeKeyspaces() const {
  std::shared_lock<std::shared_mutex> lock(m_mutex);
  std::vector<cass::KsDef> result;
  for (const auto& entry : m_keyspaces) {
    cass::KsDef def = entry.second.def;
    // The stored keyspace definition carries no families, because AddKeyspace clears them. They
    // are gathered here from the live family objects, so updates show up without a second copy to
    // maintain.
    for (const auto& family : entry.second.families) def.cf_defs.push_back(family.second->def);
    result.push_back(std::move(def));
  }
  return result;
}

cass::KsDef CStore::DescribeKeyspace(const std::string& keyspace) const {
  // The list is this call's own copy, so moving an entry out of it leaves the store unchanged. The
  // lock is taken inside DescribeKeyspaces.
  for (cass::KsDef& def : DescribeKeyspaces())
    if (def.name == keyspace) return std::move(def);
  throw cass::NotFoundException();
}

void CStore::CheckKeyspaceDefinition(const cass::KsDef& definition) {
  if (!IsValidName(definition.name))
    Invalid("Keyspace name must not be empty, more than 48 characters long, or contain non-alphanumeric-underscore "
            "characters (got \"" + definition.name + "\")");
  std::string strategy = definition.strategy_class;
  // Short names get the package prefix: "SimpleStrategy" becomes
  // "org.apache.cassandra.locator.SimpleStrategy". A name with a dot is taken as complete.
  if (strategy.find('.') == std::string::npos) strategy = STRATEGY_PREFIX + strategy;
  const std::map<std::string, std::string>& options = definition.strategy_options;
  if (strategy == std::string(STRATEGY_PREFIX) + "SimpleStrategy") {
    auto factor = options.find("replication_factor");
    if (factor == options.end()) Invalid("SimpleStrategy requires a replication_factor strategy option.");
    if (!IsNonNegativeNumber(factor->second))
      Invalid("Replication factor must be a non-negative integer; found " + factor->second);
  } else if (strategy == std::string(STRATEGY_PREFIX) + "NetworkTopologyStrategy") {
    // Each option gives the number of copies for one data centre, so every value must be a number.
    // Having no options at all is accepted.
    for (const auto& option : options)
      if (!IsNonNegativeNumber(option.second))
        Invalid("Replication factor must be a non-negative integer; found " + option.second);
  } else if (strategy == std::string(STRATEGY_PREFIX) + "LocalStrategy") {
    Invalid("LocalStrategy is for internal use only");
  } else {
    Invalid("Unable to find replication strategy class '" + definition.strategy_class + "'");
  }
}

// Builds a complete family from a definition without touching the store, so a refusal part way
// leaves nothing behind. Missing types default to BytesType, and type names are stored in full
// form, which lets UpdateColumnFamily compare them as text. The id is left to the caller.
std::shared_ptr<CStore::Family> CStore::MakeFamily(const cass::CfDef& definition, const Keyspace* keyspace) const {
  if (!IsValidName(definition.name))
    Invalid("ColumnFamily name must not be empty, more than 48 characters long, or contain non-alphanumeric-"
            "underscore characters (got \"" + definition.name + "\")");
  if (keyspace && definition.keyspace != keyspace->def.name)
    Invalid("CfDef (" + definition.name + ") had a keyspace definition that did not match KsDef");
  auto family = std::make_shared<Family>();
  cass::CfDef& def = family->def;
  def = definition;
  std::string columnType = definition.__isset.column_type ? definition.column_type : "Standard";
  if (columnType != "Standard" && columnType != "Super") Invalid("Invalid column type " + columnType);
  family->isSuper = columnType == "Super";
  def.__set_column_type(columnType);
  family->comparator = ParseType(definition.__isset.comparator_type ? definition.comparator_type : "BytesType",
                                 "comparator_type");
  // Counters are a kind of value and cannot order names.
  if (family->comparator->GetKind() == CDataType::COUNTER) Invalid("CounterColumnType is not a valid comparator");
  def.__set_comparator_type(family->comparator->FullName());
  if (family->isSuper) {
    bool given = definition.__isset.subcomparator_type && !definition.subcomparator_type.empty();
    family->subcomparator = ParseType(given ? definition.subcomparator_type : "BytesType", "subcomparator_type");
    if (family->subcomparator->GetKind() == CDataType::COUNTER)
      Invalid("CounterColumnType is not a valid comparator");
    def.__set_subcomparator_type(family->subcomparator->FullName());
  } else {
    if (definition.__isset.subcomparator_type && !definition.subcomparator_type.empty())
      Invalid("subcomparator_type is invalid for standard columns");
    // Standard families share the comparator, so rows and NameType() find a type here and not a
    // null pointer.
    family->subcomparator = family->comparator;
  }
  family->defaultValidator = ParseType(
      definition.__isset.default_validation_class ? definition.default_validation_class : "BytesType",
      "default_validation_class");
  // The default validation class alone decides whether the family holds counters; CheckMutation
  // then refuses the other kind of write.
  family->isCounter = family->defaultValidator->GetKind() == CDataType::COUNTER;
  def.__set_default_validation_class(family->defaultValidator->FullName());
  // The key type is checked and recorded for describing the family, but row keys are not validated
  // against it.
  def.__set_key_validation_class(
      ParseType(definition.__isset.key_validation_class ? definition.key_validation_class : "BytesType",
                "key_validation_class")
          ->FullName());
  // The loop runs over the family's own copy of the definition, so the completed types and index
  // names appear when the schema is described.
  for (cass::ColumnDef& column : def.column_metadata) {
    CheckName(NameType(*family, family->isSuper), column.name, "column metadata");
    auto validator = ParseType(column.validation_class, "validation_class");
    column.validation_class = validator->FullName();
    family->validators[column.name] = validator;
    // An index name alone is enough to ask for an index, whose type then defaults to KEYS.
    if (column.__isset.index_type || column.__isset.index_name) {
      if (family->isSuper) Invalid("Secondary indexes are not supported on super column families");
      if (!column.__isset.index_type) column.__set_index_type(cass::IndexType::KEYS);
      if (column.index_type < cass::IndexType::KEYS || column.index_type > cass::IndexType::COMPOSITES)
        Invalid("invalid index type " + std::to_string(column.index_type));
      if (!column.__isset.index_name || column.index_name.empty())
        column.__set_index_name(definition.name + "_" + ToHex(column.name) + "_idx");
    }
  }
  def.__isset.column_metadata = true;
  return family;
}

std::string CStore::AddKeyspace(const cass::KsDef& definition) {
  std::unique_lock<std::shared_mutex> lock(m_mutex);
  CheckKeyspaceDefinition(definition);
  // "agent" conflicts with "Agent" though the map holds them as different keys, so the entries are
  // compared one by one in lower case.
  for (const auto& entry : m_keyspaces)
    if (Lower(entry.first) == Lower(definition.name))
      Invalid("Keyspace names must be case-insensitively unique (\"" + definition.name + "\" conflicts with \"" +
              entry.first + "\")");
  // The keyspace is assembled in a local object and stored at the end, so one bad family
  // definition leaves the store as it was.
  Keyspace keyspace;
  keyspace.def = definition;
  keyspace.def.cf_defs.clear();
  if (keyspace.def.strategy_class.find('.') == std::string::npos)
    keyspace.def.strategy_class = STRATEGY_PREFIX + keyspace.def.strategy_class;
  if (!keyspace.def.__isset.durable_writes) keyspace.def.__set_durable_writes(true);
  keyspace.def.__isset.strategy_options = true;
  // Ids are counted in a local variable and kept once every family is accepted, so a refused
  // definition uses up none.
  int32_t nextId = m_nextFamilyId;
  for (const cass::CfDef& family : definition.cf_defs) {
    if (keyspace.families.count(family.name)) Invalid("Duplicate column family " + family.name);
    auto made = MakeFamily(family, &keyspace);
    made->def.__set_id(nextId++);
    keyspace.families[family.name] = made;
  }
  m_nextFamilyId = nextId;
  m_keyspaces.emplace(definition.name, std::move(keyspace));
  return NewSchemaVersion();
}

std::string CStore::UpdateKeyspace(const cass::KsDef& definition) {
  std::unique_lock<std::shared_mutex> lock(m_mutex);
  if (definition.name == SYSTEM_KEYSPACE) Invalid("system keyspace is not user-modifiable");
  Keyspace& keyspace = FindKeyspace(definition.name);
  // Families have calls of their own, so they may not come along here; the stored families and
  // rows stay as they are.
  if (!definition.cf_defs.empty()) Invalid("Keyspace update must not contain any column family definitions.");
  // Must come before the assignments below, which could not be undone after a refusal.
  CheckKeyspaceDefinition(definition);
  keyspace.def.strategy_class = definition.strategy_class;
  if (keyspace.def.strategy_class.find('.') == std::string::npos)
    keyspace.def.strategy_class = STRATEGY_PREFIX + keyspace.def.strategy_class;
  keyspace.def.__set_strategy_options(definition.strategy_options);
  // Leaving durable_writes out sets it to true; the previous setting is not kept.
  keyspace.def.__set_durable_writes(definition.__isset.durable_writes ? definition.durable_writes : true);
  return NewSchemaVersion();
}

std::string CStore::DropKeyspace(const std::string& keyspace) {
  std::unique_lock<std::shared_mutex> lock(m_mutex);
  if (keyspace == SYSTEM_KEYSPACE) Invalid("system keyspace is not user-modifiable");
  // The erase removes the families and their rows along with the keyspace, and returns 0 when
  // there was none of that name.
  if (!m_keyspaces.erase(keyspace)) Invalid("Cannot drop non existing keyspace '" + keyspace + "'.");
  return NewSchemaVersion();
}

std::string CStore::AddColumnFamily(const cass::CfDef& definition) {
  std::unique_lock<std::shared_mutex> lock(m_mutex);
  if (definition.keyspace == SYSTEM_KEYSPACE) Invalid("system keyspace is not user-modifiable");
  Keyspace& keyspace = FindKeyspace(definition.keyspace);
  if (keyspace.families.count(definition.name))
    Invalid("Cannot add already existing column family \"" + definition.name + "\" to keyspace \"" +
            definition.keyspace + "\"");
  auto family = MakeFamily(definition, &keyspace);
  // The id is assigned after MakeFamily has accepted the definition and replaces one that the
  // client may have sent.
  family->def.__set_id(m_nextFamilyId++);
  keyspace.families[definition.name] = family;
  return NewSchemaVersion();
}

std::string CStore::UpdateColumnFamily(const cass::CfDef& definition) {
  std::unique_lock<std::shared_mutex> lock(m_mutex);
  if (definition.keyspace == SYSTEM_KEYSPACE) Invalid("system keyspace is not user-modifiable");
  Family& family = FindFamily(definition.keyspace, definition.name);
  // Makes a complete family from the new definition just to check and compare it; the accepted
  // parts are then copied into the stored one, whose rows stay.
  auto updated = MakeFamily(definition, &FindKeyspace(definition.keyspace));
  // These tests guard the stored rows: their shape, their ordering and the kind of value in their
  // cells depend on these four properties, and the rows are not converted.
  if (updated->isSuper != family.isSuper) Invalid("Cannot modify column type");
  if (updated->comparator->FullName() != family.comparator->FullName()) Invalid("Cannot modify comparator");
  if (updated->subcomparator->FullName() != family.subcomparator->FullName()) Invalid("Cannot modify subcomparator");
  if (updated->isCounter != family.isCounter)
    Invalid("Cannot change default_validation_class to or from CounterColumnType");
  // The stored rows keep ordering by the family's own comparator objects.
  int32_t id = family.def.id;
  family.def = updated->def;
  // The definition copied above may carry another id or none, so the family's original one is put
  // back.
  family.def.__set_id(id);
  // The new types apply to later writes and comparisons; values already stored are not checked
  // again.
  family.defaultValidator = updated->defaultValidator;
  family.validators = updated->validators;
  return NewSchemaVersion();
}

std::string CStore::DropColumnFamily(const std::string& keyspace, const std::string& columnFamily) {
  std::unique_lock<std::shared_mutex> lock(m_mutex);
  if (keyspace == SYSTEM_KEYSPACE) Invalid("system keyspace is not user-modifiable");
  // The erase reports 0 for an unknown name; otherwise the family's rows go with it.
  if (!FindKeyspace(keyspace).families.erase(columnFamily))
    Invalid("Cannot drop non existing column family '" + columnFamily + "'.");
  return NewSchemaVersion();
}

}  // namespace memcassandra

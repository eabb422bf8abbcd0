/*
 * Looks at a folder against a set table and plans its update, writing nothing. lookAt hands the
 * work to a Looker, whose run indexes the table's paths and their parents, then examines what lies
 * at each path, matches it against every old version, and, only when no path is a problem, plans
 * the files to build, the files to move away and the folders to remove or create. Results go into
 * the caller's FolderLook and Plan, both reset first. Whenever any problem item is recorded, the
 * items keep only the problems, and a plan that does not apply is emptied.
 */
#include "set_look.h"

#include <algorithm>
#include <unordered_map>

#include "common/file_checksum.h"
#include "common/patch_set_paths.h"
#include "common/text.h"

namespace plenvok::set_apply {
namespace {

using namespace patch_set;

// Any type not listed here, such as a file that could not be read, is reported as Unreadable.
SetEntry entryOf(const Found& f) {
  SetEntry e;
  switch (f.type) {
    case EntryType::Missing: e.kind = SetEntry::Kind::Absent; break;
    case EntryType::File: e.kind = SetEntry::Kind::File; break;
    case EntryType::Folder: e.kind = SetEntry::Kind::Folder; break;
    case EntryType::Link: e.kind = SetEntry::Kind::Link; break;
    case EntryType::Other: e.kind = SetEntry::Kind::Other; break;
    default: e.kind = SetEntry::Kind::Unreadable; break;
  }
  e.size = f.size;
  e.checksum = f.checksum;
  e.checksumKnown = f.checksumKnown;
  return e;
}

// Only a file of the table has a checksum to compare; any other kind but a folder is reported as
// Absent.
SetEntry entryOf(const EntryState& s) {
  SetEntry e;
  e.kind = s.kind == EntryKind::File     ? SetEntry::Kind::File
           : s.kind == EntryKind::Folder ? SetEntry::Kind::Folder
                                         : SetEntry::Kind::Absent;
  e.size = s.size;
  e.checksum = s.checksum;
  e.checksumKnown = s.kind == EntryKind::File;
  return e;
}

// A file matches only once its checksum was read, so a file whose size no version has never
// matches.
bool matches(const Found& f, const EntryState& s) {
  switch (s.kind) {
    case EntryKind::Absent: return f.type == EntryType::Missing;
    case EntryKind::Folder: return f.type == EntryType::Folder;
    case EntryKind::File:
      return f.type == EntryType::File && f.checksumKnown && f.size == s.size && f.checksum == s.checksum;
  }
  return false;
}

// Unlike matches, compares against any content given: the new file's, or the old state a patch
// starts from.
bool holds(const Found& f, const EntryState& content) {
  return f.type == EntryType::File && f.checksumKnown && f.size == content.size && f.checksum == content.checksum;
}

// Relies on the order of Change: NoMatch and every value after it are problems.
bool isProblem(FolderLook::Change change) { return change >= FolderLook::Change::NoMatch; }

class Looker {
 public:
  Looker(const SetTable& t, const NativePath& root, FolderLook& look, Plan& plan)
      : t_(t), root_(root), look_(look), plan_(plan), n_(uint32_t(t.paths.size())) {}

  SetResult run(bool all, const std::function<bool(uint64_t)>& progress) {
    look_ = FolderLook{};
    plan_ = Plan{};
    plan_.found.resize(n_);
    parents_.assign(n_, UINT32_MAX);
    std::unordered_map<std::string, uint32_t> index;
    for (uint32_t p = 0; p < n_; ++p) {
      index.emplace(t_.paths[p], p);
      // keys_ maps each path's key form to its index, so that removable can look up the names a
      // folder listing returns.
      keys_.emplace(pathKey(t_.paths[p]), p);
      const std::string_view parent = parentOf(t_.paths[p]);
      if (!parent.empty()) parents_[p] = index.at(std::string(parent));  // the table lists every parent first
    }
    if (const SetResult r = examine(progress); r != SetResult::Ok) return r;
    match();
    if (!look_.items.empty()) return SetResult::Ok;  // the problems are the answer
    // Runs after the early return because planning can still add NoSource or InTheWay problems,
    // which applies must see.
    plan(all);
    look_.applies = std::none_of(look_.items.begin(), look_.items.end(),
                                 [](const FolderLook::Item& i) { return isProblem(i.change); });
    look_.upToDate = look_.applies && plan_.makes.empty() && plan_.moveAway.empty() &&
                     plan_.removeFolders.empty() && plan_.createFolders.empty();
    // A plan that does not apply is emptied, so nothing acts on part of it.
    if (!look_.applies) {
      plan_.makes.clear();
      plan_.moveAway.clear();
      plan_.removeFolders.clear();
      plan_.createFolders.clear();
    }
    return SetResult::Ok;
  }

 private:
  // What is at each path. A file is read only where its size is one a
  // version has there (else it matches nothing anyway).
  SetResult examine(const std::function<bool(uint64_t)>& progress) {
    // Every path is looked at before any file is read, and only the reads report progress.
    std::vector<uint32_t> toRead;
    for (uint32_t p = 0; p < n_; ++p) {
      Found& f = plan_.found[p];
      const uint32_t parent = parents_[p];
      // Parents come first in the table, so the parent's entry is already filled in here.
      if (parent != UINT32_MAX && plan_.found[parent].type != EntryType::Folder) {
        f.type = EntryType::Missing;  // nothing can be inside a file, and a link is not looked through
        continue;
      }
      const EntryInfo info = entryInfo(joinPath(root_, t_.paths[p]));
      f.type = info.type;
      f.size = info.size;
      f.attributes = info.attributes;
      if (f.type != EntryType::File) continue;
      for (uint32_t v = 0; v <= t_.oldVersions; ++v)
        if (t_.state(v, p).kind == EntryKind::File && t_.state(v, p).size == f.size) {
          toRead.push_back(p);
          break;
        }
    }
    struct Context {
      const std::function<bool(uint64_t)>* progress;
    } context{&progress};
    // A plain function pointer cannot capture, so the std::function reaches the callback through
    // the context; an empty progress never cancels.
    const ChecksumProgress counted = [](void* c, uint64_t bytes) {
      const auto* ctx = static_cast<Context*>(c);
      return !*ctx->progress || (*ctx->progress)(bytes);
    };
    for (uint32_t p : toRead) {
      Found& f = plan_.found[p];
      const NativePath path = joinPath(root_, t_.paths[p]);
      if (checksumFile(path, f.size, f.checksum, counted, &context)) {
        f.checksumKnown = true;
      } else {
        // A failed checksum may be a cancel from progress, so progress(0) is asked again; only
        // when it still agrees to go on is the file taken as unreadable, in use when it cannot be
        // moved.
        if (progress && !progress(0)) return SetResult::Cancelled;
        f.type = EntryType::Unreadable;
        f.inUse = !canMove(path);
      }
    }
    return SetResult::Ok;
  }

  void problem(uint32_t p, FolderLook::Change change) {
    // A NoMatch item lists what every old version expects at the path.
    FolderLook::Item item{t_.paths[p], change, entryOf(plan_.found[p]), {}};
    if (change == FolderLook::Change::NoMatch)
      for (uint32_t v = 0; v <= t_.oldVersions; ++v) item.expected.emplace_back(v, entryOf(t_.state(v, p)));
    look_.items.push_back(std::move(item));
  }

  // Every path must be at a version the set knows; the versions the whole
  // folder is at are those every path matches.
  void match() {
    // whole[v] stays true only while every path compared matches version v.
    std::vector<bool> whole(t_.oldVersions + 1, true);
    matched_.assign(n_, 0);
    for (uint32_t p = 0; p < n_; ++p) {
      const Found& f = plan_.found[p];
      if (f.type == EntryType::Link) {
        problem(p, FolderLook::Change::Link);
        continue;
      }
      if (f.type == EntryType::Unreadable || f.type == EntryType::Other) {
        problem(p, f.inUse ? FolderLook::Change::InUse : FolderLook::Change::Unreadable);
        continue;
      }
      for (uint32_t v = 0; v <= t_.oldVersions; ++v) {
        // A path that matches versions 0 and 2 gets bits 0b101, that is 5.
        if (matches(f, t_.state(v, p))) matched_[p] |= uint64_t(1) << v;
        else whole[v] = false;
      }
      if (!matched_[p]) problem(p, FolderLook::Change::NoMatch);
    }
    for (uint32_t v = 0; v <= t_.oldVersions; ++v)
      if (whole[v]) look_.versions.push_back(v);
  }

  // Whether a folder can go: everything in it is a path of the set that
  // goes too. What is not (a user's own file) is listed in `strangers`.
  bool removable(uint32_t p, std::vector<std::string>* strangers) {
    std::vector<FolderEntry> entries;
    const NativePath folder = joinPath(root_, t_.paths[p]);
    // A folder that cannot be listed is never removable.
    if (!listFolder(folder, entries)) return false;
    bool ok = true;
    for (const FolderEntry& e : entries) {
#ifdef _WIN32
      const std::string name = toUtf8(std::u16string(e.name.begin(), e.name.end()));
#else
      const std::string name = e.name;
#endif
      const std::string path = t_.paths[p] + "/" + name;
      const auto child = keys_.find(pathKey(path));
      // On Windows names are the same whatever their case; elsewhere only as spelled.
#ifdef _WIN32
      const bool named = child != keys_.end();
#else
      const bool named = child != keys_.end() && t_.paths[child->second] == path;
#endif
      // An entry goes only when the set names it, the new version has nothing there, and it is a
      // file or a folder that can itself go; the recursion checks a folder's own contents the same
      // way.
      const bool goes = named && t_.state(t_.newVersion(), child->second).kind == EntryKind::Absent &&
                        (plan_.found[child->second].type == EntryType::File ||
                         (plan_.found[child->second].type == EntryType::Folder && removable(child->second, strangers)));
      if (!goes) {
        ok = false;
        // Entries the set names but that stay make the folder stay, yet are not strangers.
        if (strangers && !named) strangers->push_back(path);
      }
    }
    return ok;
  }

  // The recipe to build new file p with: a copy of a file there is, else a
  // patch of a file there is (the version p is at first), else a stored one.
  const Build* recipeFor(uint32_t p) {
    // Ranks: a copy of a file already holding the new content 4; a patch whose source holds its
    // old state 3 when p is itself at that version, else 2; a stored file 1. Only a higher rank
    // replaces the best, so ties keep the first; null when every recipe ranks 0.
    const EntryState& made = t_.state(t_.newVersion(), p);
    // The builds must be sorted by path for lower_bound to find p's first one.
    const auto first = std::lower_bound(t_.builds.begin(), t_.builds.end(), p,
                                        [](const Build& b, uint32_t path) { return b.path < path; });
    const Build* best = nullptr;
    int bestRank = 0;
    for (auto b = first; b != t_.builds.end() && b->path == p; ++b) {
      int rank = 0;
      switch (b->recipe) {
        case Recipe::Copy: rank = holds(plan_.found[b->from], made) ? 4 : 0; break;
        case Recipe::Patch:
          if (holds(plan_.found[b->from], t_.state(b->version, b->from))) rank = (matched_[p] >> b->version & 1) ? 3 : 2;
          break;
        case Recipe::Stored: rank = 1; break;
      }
      if (rank > bestRank) best = &*b, bestRank = rank;
    }
    return best;
  }

  void plan(bool all) {
    const uint32_t fresh = t_.newVersion();
    for (uint32_t p = 0; p < n_; ++p) {
      const EntryState& made = t_.state(fresh, p);
      const Found& f = plan_.found[p];
      switch (made.kind) {
        case EntryKind::File: {
          const bool already = holds(f, made);
          if (already && !all) break;
          Make make;
          make.path = p;
          // With all, a file already new is still made, as a copy of itself.
          if (already) {
            make.build = Build{p, 0, Recipe::Copy, 0, p};
          } else if (const Build* recipe = recipeFor(p)) {
            make.build = *recipe;
          } else {
            problem(p, FolderLook::Change::NoSource);
            break;
          }
          // Attributes: a replaced file keeps its own, with what changed
          // between the version it is at and the new one.
          const uint8_t mask = file_attribute::supported();
          if (f.type == EntryType::File) {
            // v is the lowest version the path matched; with no match below fresh it ends at
            // fresh.
            uint32_t v = 0;
            while (v < fresh && !(matched_[p] >> v & 1)) ++v;
            const uint8_t change = uint8_t((t_.state(v, p).attributes ^ made.attributes) & mask);
            make.replaces = true;
            // Example: version v has attributes 0b01 and the new one 0b11, so change is 0b10,
            // which is flipped in the file's own portable attributes while its other bits stay.
            make.attributes = withPortableAttributes(f.attributes, uint8_t(portableAttributes(f.attributes) ^ change), mask);
          } else {
            make.bits = made.attributes & mask;
          }
          plan_.makes.push_back(make);
          look_.bytesToWrite += made.size;
          look_.items.push_back({t_.paths[p], FolderLook::Change::Build, entryOf(f), {}});
          // With all, nothing in the folder is moved or removed.
          if (all) break;
          if (f.type == EntryType::File) plan_.moveAway.push_back(p);
          if (f.type == EntryType::Folder) {
            std::vector<std::string> strangers;
            // A folder in the way still goes into removeFolders; any stranger makes problems, and
            // those empty the plan.
            if (!removable(p, &strangers)) {
              look_.items.push_back({t_.paths[p], FolderLook::Change::InTheWay, entryOf(f), {}});
              for (const std::string& s : strangers)
                look_.items.push_back({s, FolderLook::Change::InTheWay, SetEntry{}, {}});
            }
            plan_.removeFolders.push_back(p);
          }
          break;
        }
        case EntryKind::Folder:
          // With all, every folder of the new version is created.
          if (all) {
            plan_.createFolders.push_back(p);
            break;
          }
          if (f.type == EntryType::Folder) break;
          // A file where a folder must be is moved away first.
          if (f.type == EntryType::File) {
            plan_.moveAway.push_back(p);
            look_.items.push_back({t_.paths[p], FolderLook::Change::Remove, entryOf(f), {}});
          }
          plan_.createFolders.push_back(p);
          look_.items.push_back({t_.paths[p], FolderLook::Change::CreateFolder, entryOf(f), {}});
          break;
        case EntryKind::Absent:
          if (all) break;
          if (f.type == EntryType::File) {
            plan_.moveAway.push_back(p);
            look_.items.push_back({t_.paths[p], FolderLook::Change::Remove, entryOf(f), {}});
          } else if (f.type == EntryType::Folder && removable(p, nullptr)) {
            // A folder that still holds a user's own files stays.
            plan_.removeFolders.push_back(p);
            look_.items.push_back({t_.paths[p], FolderLook::Change::RemoveFolder, entryOf(f), {}});
          }
          break;
      }
    }
    // Paths ascend with a parent before its children, so the reverse removes a folder's contents
    // before the folder.
    std::reverse(plan_.removeFolders.begin(), plan_.removeFolders.end());
    // Only problems are the answer when there are any.
    const auto problems = std::count_if(look_.items.begin(), look_.items.end(),
                                        [](const FolderLook::Item& i) { return isProblem(i.change); });
    if (problems > 0)
      look_.items.erase(std::remove_if(look_.items.begin(), look_.items.end(),
                                       [](const FolderLook::Item& i) { return !isProblem(i.change); }),
                        look_.items.end());
  }

  const SetTable& t_;
  const NativePath& root_;
  FolderLook& look_;
  Plan& plan_;
  const uint32_t n_;
  std::vector<uint32_t> parents_;
  // Keys from pathKey; removable also checks the spelling outside Windows.
  std::unordered_map<std::u16string, uint32_t> keys_;
  std::vector<uint64_t> matched_;  // bit v: the path is at version v
};

}  // namespace

// Each call uses a fresh Looker; look and plan are reset by run.
SetResult lookAt(const SetTable& table, const NativePath& root, bool all, FolderLook& look, Plan& plan,
                 const std::function<bool(uint64_t)>& progress) {
  Looker looker(table, root, look, plan);
  return looker.run(all, progress);
}

}  // namespace plenvok::set_apply

#!/usr/bin/env bash
# The compiled help file as a user's help viewer reads it: unpacks
# Plenvok_x86.chm of each Windows build and checks that every entry of the
# table of contents and of the index opens a topic inside the file, that
# every link, anchor, stylesheet and picture of every topic is there, and
# that every topic can be reached from the table of contents.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tools/lib/project.sh"
command -v extract_chmLib >/dev/null || { echo "extract_chmLib is needed (package libchm-bin)"; exit 1; }
[ -f "$build_root/win64/bin/Plenvok_x86.chm" ] || { echo "missing $build_root/win64/bin/Plenvok_x86.chm"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for config in win64 win32; do
  chm=$build_root/$config/bin/Plenvok_x86.chm
  [ -f "$chm" ] || continue
  extract_chmLib "$chm" "$work/$config" >/dev/null
  python3 - "$work/$config" "$config" <<'PY'
import html.parser, os, re, sys
from urllib.parse import unquote

root, config = sys.argv[1], sys.argv[2]
problems = []

class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.refs, self.anchors, self.params = [], set(), []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "a" and a.get("name"): self.anchors.add(a["name"])
        if a.get("id"): self.anchors.add(a["id"])
        if tag == "a" and a.get("href"): self.refs.append(a["href"])
        if tag == "img": self.refs.append(a.get("src") or "")
        if tag == "link" and a.get("href"): self.refs.append(a["href"])
        if tag == "param" and (a.get("name") or "").lower() == "local": self.params.append(a.get("value") or "")

def parse(path):
    page = Page()
    with open(path, encoding="utf-8", errors="replace") as f:
        page.feed(f.read())
    return page

pages = {}
def page_of(name):
    if name not in pages: pages[name] = parse(os.path.join(root, name))
    return pages[name]

def check_target(origin, ref):
    if re.match(r"^(https?|mailto|ms-its|mk):", ref, re.I): return None
    target, _, anchor = ref.partition("#")
    target = unquote(target) or origin
    base = os.path.dirname(origin) if origin.endswith(".htm") else ""
    name = os.path.normpath(os.path.join(base, target)).replace(os.sep, "/")
    if not os.path.isfile(os.path.join(root, name)):
        problems.append(f"{origin}: '{ref}' is not in the help file"); return None
    if anchor and name.endswith(".htm") and anchor not in page_of(name).anchors:
        problems.append(f"{origin}: '{ref}' names an anchor the topic does not have")
    return name

def entries(sitemap):
    found = parse(os.path.join(root, sitemap)).params
    if not found: problems.append(f"{sitemap} has no entries")
    return found

toc = [check_target(name, e) for name in ["contents.hhc"] for e in entries(name)]
index = [check_target(name, e) for name in ["index.hhk"] for e in entries(name)]
topics = sorted(f for f in os.listdir(root) if f.endswith(".htm"))
pictures = 0
for topic in topics:
    page = page_of(topic)
    for ref in page.refs:
        if not ref: problems.append(f"{topic}: a picture without a source"); continue
        if check_target(topic, ref) and ref.endswith(".png"): pictures += 1
unreached = set(topics) - {t for t in toc if t}
for topic in sorted(unreached): problems.append(f"{topic} is not in the table of contents")

for p in problems: print(f"FAIL ({config}): {p}")
if problems: sys.exit(1)
print(f"{config}: Plenvok_x86.chm holds {len(topics)} topics; {len(toc)} contents entries, {len(index)} index "
      f"entries, every link and {pictures} pictures resolve inside the file")
PY
done

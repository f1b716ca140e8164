# Sourced by scripts/web_build.sh: fetches the source of a Debian package into
# a folder of the web build, through apt's own options (deb-src entries made
# from this machine's deb entries, a lists folder of the build's own), so that
# the machine's apt configuration stays as it is.

# web_fetch_source PACKAGE DIRECTORY: unpacks PACKAGE's upstream source into
# DIRECTORY/PACKAGE unless it is there already.
web_fetch_source() {
  local package="$1" directory
  directory=$(mkdir -p "$2" && cd "$2" && pwd)
  [ -f "$directory/$package/.unpacked" ] && return 0
  local apt="$directory/apt"
  mkdir -p "$apt/etc/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/download"
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    sed 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$file" > "$apt/etc/sources.list.d/$(basename "$file")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt/etc/sources.list.d/main.list"
  fi
  local options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/etc/sources.list.d"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  if [ ! -f "$apt/lists/.updated" ]; then
    apt-get "${options[@]}" update -qq
    ls "$apt/lists/"*Sources* >/dev/null 2>&1 && touch "$apt/lists/.updated"
  fi
  # The newest version first; an update's source may not be served beside it.
  local tarball version
  for version in $(apt-cache "${options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
    tarball=$(ls "$apt/download/${package}"_*.orig.tar.* 2>/dev/null | head -n 1 || true)
    [ -n "$tarball" ] && break
    (cd "$apt/download" && apt-get "${options[@]}" source --download-only -qq "$package=$version" 2>/dev/null) || true
  done
  tarball=$(ls "$apt/download/${package}"_*.orig.tar.* 2>/dev/null | head -n 1 || true)
  if [ -z "$tarball" ]; then
    echo "web build: no upstream source of $package was downloaded" >&2
    return 1
  fi
  rm -rf "${directory:?}/$package"
  mkdir -p "$directory/$package"
  tar -xf "$tarball" -C "$directory/$package" --strip-components=1
  touch "$directory/$package/.unpacked"
}

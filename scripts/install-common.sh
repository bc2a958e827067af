# Shared by install and uninstall (sourced): where things go, and the menu entry's Exec line.
# Works the same from a source checkout and from the unpacked release archive.

die() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# An XDG base directory: the variable when it holds an absolute path, the default otherwise.
xdg_dir() {
    case "$1" in
        /*) printf '%s' "$1" ;;
        *) printf '%s' "$2" ;;
    esac
}

data_home="$(xdg_dir "${XDG_DATA_HOME:-}" "$HOME/.local/share")"
config_home="$(xdg_dir "${XDG_CONFIG_HOME:-}" "$HOME/.config")"
bin_link="$HOME/.local/bin/quorvel"
menu_entry="$data_home/applications/quorvel.desktop"
autostart_entry="$config_home/autostart/quorvel.desktop"
icon_sizes=(16 32 48 256)

icon_path() {
    printf '%s' "$data_home/icons/hicolor/$1x$1/apps/quorvel.png"
}

# The installation directory from --dir (made absolute) or the default.
install_dir() {
    local dir="${1:-$data_home/quorvel}"
    case "$dir" in
        /*) ;;
        *) dir="$PWD/$dir" ;;
    esac
    # A desktop entry is line based; such a path cannot be written into one.
    [[ "$dir" != *[[:cntrl:]]* ]] || die "the directory name holds a control character"
    # Without trailing slashes, so that the Exec lines of two runs compare equal.
    while [[ "$dir" == */ && "$dir" != / ]]; do dir="${dir%/}"; done
    printf '%s' "$dir"
}

# The Exec value that runs `path`: quoted when needed, then escaped for a desktop-entry string.
desktop_exec() {
    local p="$1"
    if [[ "$p" =~ ^[A-Za-z0-9/._+-]+$ ]]; then
        printf '%s' "$p"
        return
    fi
    p="${p//\\/\\\\}"
    p="${p//\"/\\\"}"
    p="${p//\`/\\\`}"
    p="${p//\$/\\\$}"
    p="\"$p\""
    p="${p//\\/\\\\}"
    p="${p//%/%%}"
    printf '%s' "$p"
}

# True when the desktop entry `file` starts the program in `dir`.
entry_runs() {
    [ -f "$1" ] && grep -qxF "Exec=$(desktop_exec "$2/quorvel")" "$1"
}

# True while a copy of the program runs from `dir`: it holds a lock on the directory. (Taking the
# lock for a moment could turn away a copy starting just then, so only uninstall asks.)
running_in() {
    command -v flock >/dev/null || return 1
    local fd rc=0
    exec {fd}<"$1" || return 1
    flock -n -E 75 "$fd" || rc=$?
    exec {fd}<&-
    [ "$rc" -eq 75 ]
}

#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
#   scripts/install-deps.sh           what building and testing need
#   scripts/install-deps.sh --build   what building the release package needs
#                                     (no test tools, no print server)
#   --list                            print the packages instead of installing
set -euo pipefail

# Building the programs, the libraries and the Debian package.
build_packages=(
    cmake ninja-build g++ lld pkg-config ccache
    qt6-base-dev
    libudev-dev
    libsystemd-dev
    libtomlplusplus-dev
    nettle-dev nlohmann-json3-dev libgpgme-dev
    libsqlite3-dev
    libcups2-dev
    dpkg-dev file
)
# Only the tests, the benchmarks, the checks and the screenshots need these.
test_packages=(
    clang libclang-rt-14-dev clang-format clang-tidy
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-dejavu-core qt6-base-private-dev xvfb xauth
    umockdev libumockdev-dev
    cups-daemon
    lintian
    groff-base
    ansible-core python3 python3-jinja2
    openssh-server openssh-client iproute2 chromium
    gnupg
)

packages=("${build_packages[@]}" "${test_packages[@]}")
list=0
for argument in "$@"; do
    case $argument in
    --build) packages=("${build_packages[@]}") ;;
    --list) list=1 ;;
    *)
        echo "install-deps.sh: unknown option '$argument' (--build, --list)" >&2
        exit 2
        ;;
    esac
done
if [ "$list" = 1 ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo="sudo"
    else
        echo "These packages are missing and this user cannot install them: ${missing[*]}" >&2
        echo "Ask an administrator to run: apt-get install ${missing[*]}" >&2
        exit 1
    fi
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

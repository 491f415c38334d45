#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, run the demo and benchmark.
# Idempotent: asks apt only for what is missing and says nothing when everything is present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format curl ca-certificates
  # the libFuzzer harnesses (scripts/fuzz)
  clang libclang-rt-14-dev
  # Qt 6 and its QML runtime modules
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-declarative-dev qt6-declarative-dev-tools
  qt6-svg-dev qt6-httpserver-dev qt6-tools-dev qt6-l10n-tools qt6-qpa-plugins
  libqt6svg6 libqt6opengl6-dev libgl-dev libxkbcommon-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-dialogs qml6-module-qtquick-shapes
  qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qttest
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qt-labs-platform qml6-module-qtcore
  qml6-module-qt5compat-graphicaleffects
  # coroutines and secrets
  qcoro-qt6-dev qtkeychain-qt6-dev
  # HTTP/2, TLS, JSON, storage, proxy core base
  libnghttp2-dev nghttp2-client libssl-dev openssl nlohmann-json3-dev libsimdjson-dev libsqlite3-dev sqlite3
  # the diagnostics archive (zip), and unzip for its tests
  libarchive-dev unzip
  libboost-dev libboost-system-dev
  # tests
  libgtest-dev libgmock-dev googletest
  # run time: CJK and emoji fonts, keychain service, namespaces
  fonts-noto-cjk fonts-noto-color-emoji gnome-keyring libsecret-tools dbus dbus-x11 iproute2 util-linux procps
  # a real DNS server for the plain DNS providers (the binary only, no system service)
  dnsmasq-base
  # window screenshots under a real X server; the font conversion of scripts/refresh-assets
  xvfb xauth libxcb-cursor0 python3-fonttools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

# configure_preset PRESET [CMAKE ARGUMENT...]: cmake --preset PRESET, afresh
# when build/PRESET was configured for another generator than the presets'
# (an older tree's make build), which cmake would otherwise refuse.
configure_preset() {
  local preset=$1
  shift
  local fresh=()
  if [ -f "build/$preset/CMakeCache.txt" ] &&
    ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "build/$preset/CMakeCache.txt"; then
    fresh=(--fresh)
  fi
  cmake --preset "$preset" "${fresh[@]}" "$@"
}

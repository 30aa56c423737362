# Sourced by the fuzz stages: the one clang build with NT_FUZZ=ON they share
# (build-fuzz, or NT_FUZZ_BUILD), configured once. Sets $build.
build=${NT_FUZZ_BUILD:-build-fuzz}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNT_FUZZ=ON >/dev/null
fi

#!/usr/bin/env bash
# Plants each wrong form in a small tree laid out like the project's and
# checks that scripts/check-layers refuses it (and accepts the clean tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fresh() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/scripts" "$work/tree/data/storage/detail" "$work/tree/data/access" \
           "$work/tree/net" "$work/tree/framework" "$work/tree/platform/spool"
  cp "$root/scripts/check-layers" "$work/tree/scripts/"
  cat >"$work/tree/CMakeLists.txt" <<'CMAKE'
mt_subsystem(platform platform DEPS Threads::Threads)
mt_subsystem(framework framework DEPS mt_platform)
mt_subsystem(platform_spool platform/spool DEPS mt_platform Cups::Cups)
mt_subsystem(storage  data/storage DEPS mt_framework mt_platform)
mt_subsystem(net      net          DEPS mt_framework mt_platform)
mt_subsystem(access   data/access  DEPS mt_storage mt_net)
CMAKE
  echo '#pragma once' >"$work/tree/data/storage/MemData.h"
  echo '#pragma once' >"$work/tree/data/storage/detail/Blocks.h"
  echo '#pragma once' >"$work/tree/framework/Strings.h"
  printf '#include "data/storage/MemData.h"\n#include <string>\n' >"$work/tree/data/access/Uni.cpp"
  printf '#include "framework/Strings.h"\n' >"$work/tree/net/CRVio.cpp"
  echo 'void spool() {}' >"$work/tree/platform/spool/RawSpooler.cpp"
  git -C "$work/tree" init -q
  git -C "$work/tree" add -A
}

# expect NAME WANTED: runs the check; WANTED empty means it must pass,
# otherwise it must fail with a line holding WANTED.
expect() {
  local name=$1 wanted=$2 out rc=0
  out=$(cd "$work/tree" && perl scripts/check-layers 2>&1) || rc=$?
  if [[ -z $wanted ]]; then
    if ((rc != 0)); then
      echo "FAIL $name: the clean form was refused:"; echo "$out"; failed=1
      return
    fi
  elif ((rc == 0)) || [[ $out != *"$wanted"* ]]; then
    echo "FAIL $name: expected a refusal with '$wanted', got (exit $rc):"; echo "$out"; failed=1
    return
  fi
  echo "ok   $name"
}

fresh
expect "clean tree" ""

fresh
printf '#include "data/storage/MemData.h"\n' >>"$work/tree/net/CRVio.cpp"
expect "include up the layers" "which mt_net does not depend on"

fresh
printf '#include <data/storage/MemData.h>\n' >>"$work/tree/net/CRVio.cpp"
expect "angle-bracket include of a project header" "its path from the root"

fresh
printf '#include <data/storage/MemData.h>\n' >>"$work/tree/net/CRVio.cpp"
expect "angle-bracket include still checked against the layers" "which mt_net does not depend on"

fresh
printf '#include "../data/storage/MemData.h"\n' >>"$work/tree/net/CRVio.cpp"
expect "relative include climbing out of the folder" "which mt_net does not depend on"

fresh
printf '#include "../../data/storage/MemData.h"\n' >>"$work/tree/data/access/Uni.cpp"
expect "relative include of an allowed header" "its path from the root"

fresh
printf '#include "detail/Blocks.h"\n' >>"$work/tree/data/storage/MemData.h"
expect "include beside the includer" "its path from the root"

fresh
printf '#include "data/storage/detail/Blocks.h"\n' >>"$work/tree/data/access/Uni.cpp"
expect "another library's detail header" "an internal header of mt_storage"

fresh
sed -i 's/^mt_subsystem(platform_spool platform\/spool DEPS mt_platform/& mt_framework/' "$work/tree/CMakeLists.txt"
expect "the seam depending on the framework" "stands above the seam"

for body in '' '/**/' '// ok' '/* x */ // y'; do
  fresh
  printf 'void f() {\n    try {\n    } catch (...) {%s}\n}\n' "$body" >>"$work/tree/net/CRVio.cpp"
  expect "empty catch with '$body'" "without a reason in words"
done

# Typed catches, each empty or with no reason in words, each kind of type.
for clause in 'const Exception&' 'Exception' 'const std::exception& e' 'EAbort &' 'std::runtime_error'; do
  for body in '' '/**/' '// ok'; do
    fresh
    printf 'void f() {\n    try {\n    } catch (%s) {%s}\n}\n' "$clause" "$body" >>"$work/tree/net/CRVio.cpp"
    expect "empty catch ($clause) with '$body'" "catch ($clause) without a reason in words"
  done
done

fresh
printf 'void f() {\n    try {\n    }\n    catch\n    (\n      const Exception &\n    )\n    {\n    }\n}\n' >>"$work/tree/net/CRVio.cpp"
expect "typed catch spread over lines" "CRVio.cpp:5: empty catch (const Exception &)"

# Tests and tools are held to it too; only the Linux seam is not.
fresh
mkdir -p "$work/tree/tests/net"
printf 'void t() {\n    try {\n    } catch (const Exception&) {}\n}\n' >"$work/tree/tests/net/CRVio_test.cpp"
git -C "$work/tree" add -A
expect "empty typed catch in a test" "tests/net/CRVio_test.cpp:3: empty catch (const Exception&)"

fresh
printf 'void f() {\n    try {\n    } catch (...) {\n        // The peer may be gone: nothing is lost.\n    }\n}\n' >>"$work/tree/net/CRVio.cpp"
expect "empty catch that says why" ""

fresh
printf 'void f() {\n    try {\n    } catch (const Exception&) {\n        // Odd SQL only leaves the list shorter.\n    }\n}\n' >>"$work/tree/net/CRVio.cpp"
expect "empty typed catch that says why" ""

fresh
printf 'void f() {\n    try {\n    } catch (const Exception& e) {\n        Report(e);\n    }\n}\n' >>"$work/tree/net/CRVio.cpp"
expect "typed catch that handles the failure" ""

exit $failed

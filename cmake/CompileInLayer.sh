#!/usr/bin/env bash
# CompileInLayer.sh DRIVER FOLDER ALLOWED COMPILER ARGS...
# The compiler launcher of the objects of one folder of the driver: runs the compile, then reads its dependency
# output (the file after -MF: every header the compiler read) and fails the object when one of those headers lies in
# a folder of DRIVER that ALLOWED (the folder itself and the folders below it, separated by commas) does not name.
# Headers at DRIVER's top and outside it are free. A header counts where it lies, with ".." and symbolic links
# resolved, so neither the spelling of an include nor the header that includes it changes the verdict. A refused
# object is deleted, so that the next build compiles it again.
set -euo pipefail
driver=$(realpath -m -- "$1") folder=$2 allowed=$3
shift 3
"$@" || exit

depfile="" object="" source="" previous=""
for arg in "$@"; do
  case $previous in
  -MF) depfile=$arg ;;
  -o) object=$arg ;;
  -c) source=$arg ;;
  esac
  previous=$arg
done
if [ -z "$depfile" ]; then
  echo "CompileInLayer.sh: the compile of $source writes no dependency output (-MF), so its headers cannot be judged" >&2
  rm -f -- "$object"
  exit 1
fi

# The rule's paths: its continued lines joined, an escaped space kept inside its path, the object before ':' left out.
text=$(<"$depfile")
text=${text//\\$'\n'/ }
text=${text//\\ /$'\x01'}
text=${text#*: }
read -r -a paths <<<"$text"
paths=("${paths[@]//$'\x01'/ }")

faults=""
name=""
while IFS= read -r header; do
  # Only a header in a folder of the driver has a layer.
  case $header in "$driver"/*/*) ;; *) continue ;; esac
  reached=${header#"$driver"/}
  case ,$allowed, in *,"${reached%%/*}",*) continue ;; esac
  [ -n "$name" ] || name=$(realpath -m -- "$source")
  faults+=$'\n'"  ${driver##*/}/${name#"$driver"/} reaches ${driver##*/}/$reached: $folder may reach ${allowed//,/, }"
  faults+=" and the driver's top only"
done < <(realpath -m -- "${paths[@]}")

if [ -n "$faults" ]; then
  echo "Headers that run up the driver's layers:$faults" >&2
  rm -f -- "$object"
  exit 1
fi

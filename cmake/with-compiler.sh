#!/bin/sh
# A compiler and linker launcher that runs another compiler in place of the
# configured one, with the same arguments:
#   with-compiler.sh COMPILER CONFIGURED-COMPILER ARGUMENTS...
compiler=$1
shift 2
exec "$compiler" "$@"

#!/bin/sh
# The layers' dependencies point downward: conversion/ talks to the
# runtime's services only, naming neither the host (rt.host, the host types)
# nor the calls that map its failures (HostCall), and including nothing of
# the hosts; runtime/ includes nothing of the layers above it or of the hosts.
#   layers_test.sh SOURCE-DIR
top=$1
failed=0
found() {
  echo "$1:" >&2
  printf '%s\n' "$2" >&2
  failed=1
}
hits=$(grep -rnE 'rt\.host|\bHost\b|HostCall|#include "platform/' "$top/conversion")
[ -z "$hits" ] || found "conversion/ names the host" "$hits"
hits=$(grep -rnE '#include "(conversion|platform|app)/' "$top/runtime")
[ -z "$hits" ] || found "runtime/ includes a layer above it or a host" "$hits"
exit $failed

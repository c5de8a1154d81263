# What the host tests read from an LV2 bundle's own Turtle, so that they
# name the plug-in, its ports and its parameters as the generated bundle
# does. Sourced by the tests; needs sordi.

# Every statement of the bundle's .ttl files as N-Triples, one a line.
bundle_triples() {
  local file
  for file in "$1"/*.ttl; do
    sordi -o ntriples "$file" "file://$(realpath "$file")"
  done
}

# The URI of the bundle's one plug-in.
bundle_plugin_uri() {
  bundle_triples "$1" |
    sed -n 's|^<\([^>]*\)> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#Plugin> \.$|\1|p' |
    sort -u
}

# The lv2:symbol of the port whose lv2:name is NAME.
bundle_port_symbol() {
  local bundle=$1 name=$2
  bundle_triples "$bundle" | awk -v name="\"$name\"" '
    $2 == "<http://lv2plug.in/ns/lv2core#name>" { sub(/ \.$/, ""); if (substr($0, index($0, $3)) == name) named[$1] = 1 }
    $2 == "<http://lv2plug.in/ns/lv2core#symbol>" { symbol[$1] = $3 }
    END { for (port in named) if (port in symbol) { gsub(/"/, "", symbol[port]); print symbol[port] } }'
}

# The URI of the subject of type TYPE (a full URI) whose rdfs:label is LABEL.
bundle_labelled_uri() {
  local bundle=$1 type=$2 label=$3
  bundle_triples "$bundle" | awk -v label="\"$label\"" -v type="<$type>" '
    $2 == "<http://www.w3.org/2000/01/rdf-schema#label>" { sub(/ \.$/, ""); if (substr($0, index($0, $3)) == label) labelled[$1] = 1 }
    $2 == "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>" && $3 == type { typed[$1] = 1 }
    END { for (uri in typed) if (uri in labelled) { gsub(/[<>]/, "", uri); print uri } }'
}

# The URI of the parameter (lv2:Parameter) whose rdfs:label is LABEL.
bundle_parameter_uri() {
  bundle_labelled_uri "$1" http://lv2plug.in/ns/lv2core#Parameter "$2"
}

# The URI of the preset (pset:Preset) whose rdfs:label is LABEL.
bundle_preset_uri() {
  bundle_labelled_uri "$1" http://lv2plug.in/ns/ext/presets#Preset "$2"
}

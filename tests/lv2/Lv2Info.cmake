# lv2info, lilv's own reader of a plug-in's Turtle, lists for each bundle
# the plug-in's class, author and presets, in a first line
#   class|author|preset labels
# and the ports that the module's descriptions and its se_add_module options
# say, one line per port:
#   index|symbol|name|types|properties|minimum|maximum|default|scale points|group
# and sord_validate finds the bundle's Turtle valid against the LV2 schemas
# that lv2-dev installs: LV2's own vocabularies (the bundles whose manifest
# describes a URI under http://lv2plug.in/ns/, or an owl:Ontology), not the
# plug-ins installed beside them, and among them every vocabulary the
# bundles use.
#
# Given: LV2INFO, SORD_VALIDATE, VOCABULARIES (the folder of the LV2
# bundles that lv2-dev installs), BUILD (the build tree's top), OUT, and
# for each bundle NAME the expected lines in EXPECT_<NAME> (";"-separated),
# the names in BUNDLES.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
string(REPLACE "," ";" bundles "${BUNDLES}")

set(schemas)
file(GLOB manifests ${VOCABULARIES}/*/manifest.ttl)
foreach(manifest IN LISTS manifests)
  file(READ ${manifest} text)
  if(text MATCHES "(^|\n)<http://lv2plug\\.in/ns/[^>]*>" OR text MATCHES "a owl:Ontology")
    get_filename_component(dir ${manifest} DIRECTORY)
    file(GLOB files ${dir}/*.ttl)
    list(APPEND schemas ${files})
  endif()
endforeach()
foreach(vocabulary core.lv2/lv2core.ttl port-props.lv2/port-props.ttl port-groups.lv2/port-groups.ttl
    presets.lv2/presets.ttl schemas.lv2/doap.ttl schemas.lv2/foaf.ttl)
  if(NOT ${VOCABULARIES}/${vocabulary} IN_LIST schemas)
    message(FATAL_ERROR "no schema ${VOCABULARIES}/${vocabulary} to validate the bundles against")
  endif()
endforeach()
# lilv names a plug-in's class from the labels of LV2's core vocabulary.
file(CREATE_LINK ${VOCABULARIES}/core.lv2 ${OUT}/core.lv2 SYMBOLIC)

# lv2info lists a port's types, properties and scale points in no fixed
# order: each field is sorted.
macro(flush_port)
  if(NOT port STREQUAL "")
    foreach(v types props points)
      string(REPLACE "`" ";" items "${${v}}")
      list(REMOVE_ITEM items "")
      list(SORT items)
      list(JOIN items "`" ${v})
    endforeach()
    list(APPEND ports "${port}|${symbol}|${pname}|${types}|${props}|${min}|${max}|${default}|${points}|${group}")
  endif()
endmacro()

function(short uri out)
  string(REGEX REPLACE "^.*[#/]" "" name "${uri}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

foreach(name IN LISTS bundles)
  file(CREATE_LINK ${BUILD}/${name}.lv2 ${OUT}/${name}.lv2 SYMBOLIC)
  file(READ ${BUILD}/${name}.lv2/manifest.ttl manifest)
  if(NOT manifest MATCHES "<([^>]*)>[ \n]+a lv2:Plugin")
    message(FATAL_ERROR "${name}.lv2/manifest.ttl names no plug-in")
  endif()
  set(uri ${CMAKE_MATCH_1})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LV2_PATH=${OUT} ${LV2INFO} ${uri}
    RESULT_VARIABLE status OUTPUT_VARIABLE info ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR errors)
    message(FATAL_ERROR "lv2info ${uri}: status ${status}\n${errors}")
  endif()

  # One line per port from lv2info's blocks.
  string(REPLACE ";" "," info "${info}")
  string(REPLACE "\n" ";" lines "${info}")
  set(ports)
  set(port "")
  set(field "")
  set(class "")
  set(author "")
  set(presets)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\tClass: +(.*)$")
      set(class "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\tAuthor: +(.*)$")
      set(author "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\tPresets: *$")
      set(field presets)
    elseif(port STREQUAL "" AND field STREQUAL "presets" AND line MATCHES "^\t +([^ ].*)$")
      list(APPEND presets "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\tPort ([0-9]+):")
      flush_port()
      set(port ${CMAKE_MATCH_1})
      foreach(v symbol pname types props min max default points group)
        set(${v} "")
      endforeach()
      set(field "")
    elseif(port STREQUAL "")
    elseif(line MATCHES "^\t\tType: +(.*)$")
      short("${CMAKE_MATCH_1}" s)
      set(types ${s})
      set(field types)
    elseif(line MATCHES "^\t\tProperties: +(.*)$")
      short("${CMAKE_MATCH_1}" s)
      set(props ${s})
      set(field props)
    elseif(line MATCHES "^\t\t +(http[^ ]*)$" AND field)
      short("${CMAKE_MATCH_1}" s)
      set(${field} "${${field}}`${s}")
    elseif(line MATCHES "^\t\t\t(.*) = \"(.*)\"$")
      string(APPEND points "`${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    elseif(line MATCHES "^\t\tSymbol: +(.*)$")
      set(symbol ${CMAKE_MATCH_1})
      set(field "")
    elseif(line MATCHES "^\t\tGroup: +(.*)$")
      short("${CMAKE_MATCH_1}" group)
    elseif(line MATCHES "^\t\tName: +(.*)$")
      set(pname "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\t\tMinimum: +(.*)$")
      set(min ${CMAKE_MATCH_1})
    elseif(line MATCHES "^\t\tMaximum: +(.*)$")
      set(max ${CMAKE_MATCH_1})
    elseif(line MATCHES "^\t\tDefault: +(.*)$")
      set(default ${CMAKE_MATCH_1})
    else()
      set(field "")
    endif()
  endforeach()
  flush_port()
  list(SORT presets)
  list(JOIN presets "`" presets)
  list(PREPEND ports "${class}|${author}|${presets}")
  string(REPLACE "," ";" expected "${EXPECT_${name}}")
  list(JOIN ports "\n" actual)
  list(JOIN expected "\n" wanted)
  if(NOT actual STREQUAL wanted)
    message(FATAL_ERROR "${name}: lv2info lists\n${actual}\nbut the descriptions say\n${wanted}")
  endif()

  file(GLOB turtle ${BUILD}/${name}.lv2/*.ttl)
  execute_process(COMMAND ${SORD_VALIDATE} ${schemas} ${turtle}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0 OR NOT output MATCHES "Found 0 errors")
    message(FATAL_ERROR "sord_validate ${name}.lv2: status ${status}\n${output}")
  endif()
endforeach()

# Corrects the LV2 bundle's metadata after the format wrapper's helper has written it, where it
# makes statements the LV2 schemas refuse. Run as a script:
#   cmake -DBUNDLE=<folder of the .lv2 bundle> -DPLUGIN_URI=<the plug-in's URI> [-DUNITS=<file>] -P BrindleLv2Metadata.cmake
# UNITS names the file of the parameters' units ("<parameter id> units:<unit>" a line), which the
# helper's metadata lacks.
# Each correction names the text it expects; a helper that writes something else stops the build,
# so that a changed helper is looked at rather than shipped unchecked. Running it twice changes nothing.

if(NOT BUNDLE OR NOT PLUGIN_URI)
    message(FATAL_ERROR "BrindleLv2Metadata.cmake needs BUNDLE and PLUGIN_URI")
endif()

# Replaces `from` by `to` in `file`; a file that holds `to` already is left as it is.
function(_brindle_lv2_replace file from to)
    file(READ "${BUNDLE}/${file}" text)
    string(FIND "${text}" "${from}" found)

    if(found EQUAL -1)
        string(FIND "${text}" "${to}" done)

        if(done EQUAL -1)
            message(FATAL_ERROR "${BUNDLE}/${file} does not read as expected: no\n${from}")
        endif()

        return()
    endif()

    string(REPLACE "${from}" "${to}" text "${text}")
    file(WRITE "${BUNDLE}/${file}" "${text}")
endfunction()

# A maintainer and a release are properties of a project.
_brindle_lv2_replace(dsp.ttl "<${PLUGIN_URI}>\n\tui:ui <${PLUGIN_URI}:UI> ;\n\ta lv2:Plugin ;\n"
    "<${PLUGIN_URI}>\n\tui:ui <${PLUGIN_URI}:UI> ;\n\ta lv2:Plugin , doap:Project ;\n")

# Port properties belong to ports: a parameter's two values are its "Off" and "On" scale points.
# A host that builds its controls from a parameter's range draws a switch only for a boolean
# one, so the toggles the helper marks get that range before the marks go.
file(READ "${BUNDLE}/dsp.ttl" _dsp)
string(REGEX REPLACE
    "\trdfs:range atom:Float ;\n(\tlv2:default [^\n]*\n\tlv2:minimum [^\n]*\n\tlv2:maximum [^\n]*\n\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n)"
    "\trdfs:range atom:Bool ;\n\\1" _dsp "${_dsp}")
string(REPLACE "\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n\tlv2:scalePoint" "\tlv2:scalePoint" _dsp "${_dsp}")
file(WRITE "${BUNDLE}/dsp.ttl" "${_dsp}")

# Each parameter with a unit names it, so that a host shows its values as what they are.
if(UNITS)
    file(STRINGS "${UNITS}" _units)

    foreach(_line IN LISTS _units)
        string(REPLACE " " ";" _fields "${_line}")
        list(GET _fields 0 _id)
        list(GET _fields 1 _unit)
        _brindle_lv2_replace(dsp.ttl "plug:${_id}\n\ta lv2:Parameter ;\n\trdfs:label"
            "plug:${_id}\n\ta lv2:Parameter ;\n\tunits:unit ${_unit} ;\n\trdfs:label")
    endforeach()
endif()

# A host sizes its window to each size the editor asks for, a smaller one too, only while it
# knows that the user cannot resize the editor. Hosts read the UI's features where they find the
# plug-in, before they read the UI's own file, which says so already.
_brindle_lv2_replace(manifest.ttl "<${PLUGIN_URI}:UI>\n\ta ui:X11UI ;\n\tlv2:binary <"
    "<${PLUGIN_URI}:UI>\n\ta ui:X11UI ;\n\tlv2:optionalFeature ui:noUserResize ;\n\tlv2:binary <")

# The resize features are features the UI takes, not interfaces it hands out; the options
# interface is one it hands out, not a feature it takes.
_brindle_lv2_replace(ui.ttl "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n"
    "\t\topts:interface ,\n\t\tui:resize ;\n")
_brindle_lv2_replace(ui.ttl "\t\topts:interface ,\n\t\topts:options ;\n" "\t\topts:options ;\n")

# The presets select a program through a property of the plug-in's own, which a host can name.
set(_program "<${PLUGIN_URI}:Program>")
file(READ "${BUNDLE}/manifest.ttl" _manifest)
string(FIND "${_manifest}" "${_program}\n\ta " _defined)

if(_defined EQUAL -1)
    set(_preset "\tstate:state [ ${_program} \"0\"^^xsd:int ; ] .\n\n")
    string(CONCAT _definition "${_preset}" "${_program}\n"
        "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
        "\trdfs:label \"Program\" ;\n"
        "\trdfs:comment \"The number of the program a preset selects.\" ;\n"
        "\trdfs:range xsd:int .\n\n")
    _brindle_lv2_replace(manifest.ttl "${_preset}" "${_definition}")
endif()

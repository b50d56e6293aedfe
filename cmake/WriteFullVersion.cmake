# Writes the build's full version into the copied Info.json as "VELKAFullVersion", the version
# the tool server announces to agents.
file(READ "${INFO_FILE}" info)
string(JSON info SET "${info}" "VELKAFullVersion" "\"${FULL_VERSION}\"")
file(WRITE "${INFO_FILE}" "${info}\n")

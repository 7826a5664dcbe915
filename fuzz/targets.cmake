# The fuzz targets, one per reader of outside input: fuzz/<name>.cpp, its seeds
# in fuzz/corpus/<name>/ and its dictionary in fuzz/dict/<name>.dict. Read by
# the fuzz preset's build and by the tests that replay the seeds.
set(VSK_FUZZ_TARGETS
  base64_text
  command_params
  json_text
  local_api_body
  state_file
  update_offer
  url_text
  website_answer)

// Validates a JSON document against a JSON Schema (draft 2020-12) and prints "valid", or
// each violation on a line of its own (exit status 1).
//
//   node validate_json.mjs SCHEMA.json DOCUMENT.json
import fs from 'node:fs';
import Ajv2020 from 'ajv/dist/2020.js';

const [schemaFile, documentFile] = process.argv.slice(2);
const ajv = new Ajv2020({ allErrors: true, strict: true });
const validate = ajv.compile(JSON.parse(fs.readFileSync(schemaFile, 'utf8')));
if (validate(JSON.parse(fs.readFileSync(documentFile, 'utf8')))) {
  console.log('valid');
} else {
  for (const e of validate.errors) console.log(`${e.instancePath || '/'} ${e.message}`);
  process.exitCode = 1;
}

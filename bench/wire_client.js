#!/usr/bin/env node
// What a user might write instead of a host of the library, in Node.js with
// no packages: connect to the printer over TCP and make the exchange of
// "quillor get" (the four value requests, each reply read to its closing NUL)
// or of "quillor test-print --font both" (the seven blocks of the test print).
//
//   wire_client.js get|test-print HOST PORT
//   wire_client.js --help      (the process alone: starts, prints its usage, exits)
'use strict';
const net = require('net');

const usage = 'usage: wire_client.js get|test-print HOST PORT';
const initialize = Buffer.from([0x1b, 0x53, 0x1d, 0x54, 0x00, 0x1b, 0x61, 0x00, 0x1b, 0x21, 0x00]);

// ESC M font, then the character chart of codes 20h to FFh.
function fontBlock(font) {
  const digits = Buffer.from('0123456789abcdef');
  const block = [0x1b, 0x4d, font, 0x20, 0x20];
  for (let high = 2; high < 16; ++high) block.push(0x20, digits[high]);
  block.push(0x0a, 0x0a);
  for (let low = 0; low < 16; ++low) {
    block.push(digits[low], 0x20);
    for (let high = 2; high < 16; ++high) block.push(0x20, high * 16 + low);
    block.push(0x0a);
  }
  return Buffer.from(block);
}

function fail(message) {
  console.error(`wire_client.js: the exchange failed: ${message}`);
  process.exitCode = 1;
}

function main(argv) {
  if (argv.length === 1 && argv[0] === '--help') {
    console.log(usage);
    return;
  }
  if (argv.length !== 3 || (argv[0] !== 'get' && argv[0] !== 'test-print')) {
    console.error(usage);
    process.exitCode = 2;
    return;
  }
  const socket = net.createConnection({host: argv[1], port: Number(argv[2]), noDelay: true});
  socket.setTimeout(2000, () => socket.destroy(new Error('no answer in 2 s')));
  socket.on('error', (error) => fail(error.message));
  socket.on('connect', () => {
    if (argv[0] === 'test-print') {
      for (const block of [initialize, Buffer.from([0x1c, 0x2e]), fontBlock(0x30),
        Buffer.from([0x0a]), fontBlock(0x31), Buffer.from([0x1d, 0x56, 0x41, 0x00]), initialize]) {
        socket.write(block);
      }
      socket.end();
      return;
    }
    // One request, then its reply read to a chunk that ends with NUL.
    const settings = [111, 112, 8, 9];
    let replies = 0;
    const request = () =>
      socket.write(Buffer.from([0x1d, 0x28, 0x45, 0x02, 0x00, 0x06, settings[replies]]));
    socket.on('data', (chunk) => {
      if (chunk[chunk.length - 1] !== 0) return;
      if (++replies < settings.length) {
        request();
      } else {
        socket.end();
      }
    });
    socket.on('end', () => {
      if (replies < settings.length) fail('the printer closed the connection');
    });
    request();
  });
}

main(process.argv.slice(2));

;; Describes the lifting model that train-classify.scm kept in "lift.psis"
;; and speaks the description into a file: each word is played from its
;; recording, words/english/WORD.sd, and the samples (22050 Hz, 16 bits)
;; land in said.raw, which must exist ("/dev/dsp" would play them).  The
;; description is printed before it is spoken; tools/record-words makes the
;; recordings of its words with espeak-ng and sox:
;;   touch said.raw
;;   build/console/caldrakit console/scripts/speak-description.scm 2>/dev/null | head -n 1 |
;;     tools/record-words words/english
;;   build/console/caldrakit console/scripts/speak-description.scm
(set! *language* 'english)
(set! *spoken-word-template* "words/~a.sd")
(set! *sound-device* "said.raw")
(define lifting (second (read-psis "lift")))
(define text (apply string-append (map (lambda (word) (format #f "~a " word)) (interpret #f lifting))))
(display text)
(newline)
(speak text)
